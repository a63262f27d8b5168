/*
 * Compares the migrations known to the program with the records stored in the database and renders
 * the result for people or machines. ListStatus does the reading and classification, and its
 * entries then go to either formatter, which touches no database. Both formatters take their state
 * words from StateName, so text and JSON output agree.
 */
#include <fmt/format.h>

#include <unordered_map>

#include "backend/migrations/internal/applied_records.h"
#include "backend/migrations/runner.h"
#include "json/writer.h"

namespace dr::migrations {

std::string_view StateName(MigrationState state) {
  switch (state) {
    case MigrationState::kApplied:
      return "applied";
    case MigrationState::kPending:
      return "pending";
    case MigrationState::kUnknown:
      return "unknown";
  }
  // Reached only if the value matches no enumerator, since every case above returns.
  return "unknown";
}

// Registered migrations come first, in registry order, followed by records whose id the registry
// lacks, in the order they were read. A failed read returns the error and no partial list.
[[nodiscard]] std::expected<std::vector<MigrationStatus>, Error> ListStatus(
    const db::Handle& db, std::span<const Migration> registry) {
  auto records = internal::ReadApplied(db, registry);
  if (!records) return Fail(records.error());
  std::unordered_map<std::string, const internal::AppliedRecord*> by_id;
  // The map points into records, so that vector must stay unchanged while the map is in use.
  for (const auto& record : *records) by_id[record.id] = &record;

  std::vector<MigrationStatus> entries;
  for (const Migration& m : registry) {
    MigrationStatus entry{
        .id = m.ID, .state = MigrationState::kPending, .applied_at = {}, .duration_ms = {}};
    if (auto it = by_id.find(m.ID); it != by_id.end()) {
      entry.state = MigrationState::kApplied;
      entry.applied_at = it->second->applied_at;
      entry.duration_ms = it->second->duration_ms;
      // Erasing each match leaves only unregistered ids in the map. With records A and X and a
      // registry of A and B, A is applied, B is pending and X remains for the second loop.
      by_id.erase(it);
    }
    entries.push_back(std::move(entry));
  }
  for (const auto& record : *records) {
    if (!by_id.contains(record.id)) continue;
    entries.push_back(MigrationStatus{.id = record.id,
                                      .state = MigrationState::kUnknown,
                                      .applied_at = record.applied_at,
                                      .duration_ms = record.duration_ms});
  }
  return entries;
}

std::string FormatStatusText(std::span<const MigrationStatus> entries) {
  std::string out;
  for (const auto& entry : entries) {
    // Seven-letter states are padded to eight, and one more space follows, so ids line up.
    out += fmt::format("{:<8} {}", StateName(entry.state), entry.id);
    if (entry.applied_at) out += "  " + FormatRFC3339(*entry.applied_at);
    out += "\n";
  }
  return out;
}

// Both optional keys are written even without a value, as null, so each entry has the same four
// keys.
std::string FormatStatusJson(std::span<const MigrationStatus> entries) {
  json::Writer writer;
  writer.BeginObject();
  writer.Key("migrations");
  writer.BeginArray();
  for (const auto& entry : entries) {
    writer.BeginObject();
    writer.Key("id");
    writer.String(entry.id);
    writer.Key("state");
    writer.String(StateName(entry.state));
    writer.Key("applied_at");
    if (entry.applied_at) {
      writer.String(FormatRFC3339(*entry.applied_at));
    } else {
      writer.Null();
    }
    writer.Key("duration_ms");
    if (entry.duration_ms) {
      writer.Int(*entry.duration_ms);
    } else {
      writer.Null();
    }
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  // Only strings and integers are written, which cannot fail.
  return std::move(writer).Finish().value_or("") + "\n";
}

}  // namespace dr::migrations
