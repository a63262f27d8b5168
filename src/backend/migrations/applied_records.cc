/*
 * Keeps the record of which migrations have run, one row per migration id. AppliedTable declares
 * the table, and the other functions read and write it with plain SQL on the handle they are
 * given. The SQL spells out the table name, so it has to stay in step with kAppliedTable. Database
 * errors are passed back to the caller.
 */
#include "backend/migrations/internal/applied_records.h"

#include <algorithm>

#include "base/timestamp.h"
#include "backend/migrations/runner.h"

namespace dr::migrations::internal {
namespace {

// An id that is not in the registry gives registry.size(), so it sorts after the known ids.
std::size_t positionOf(std::span<const Migration> registry, std::string_view id) {
  auto it = std::find_if(registry.begin(), registry.end(),
                         [&](const Migration& m) { return m.ID == id; });
  return static_cast<std::size_t>(it - registry.begin());
}

}  // namespace

const schema::RecordTable& AppliedTable() {
  static const schema::RecordTable table{
      .name = std::string(kAppliedTable),
      .columns = {{"id", schema::Of(schema::Type::kText), "NOT NULL"},
                  {"applied_at", schema::Of(schema::Type::kTimestamp), "NOT NULL"},
                  {"duration_ms", schema::Of(schema::Type::kBigint), "NOT NULL DEFAULT 0"}},
      .primary_key = {"id"},
      .indexes = {},
  };
  return table;
}

[[nodiscard]] std::expected<std::vector<AppliedRecord>, Error> ReadApplied(
    const db::Handle& db, std::span<const Migration> registry) {
  auto exists = db.HasTable(kAppliedTable);
  if (!exists) return Fail(exists.error());
  std::vector<AppliedRecord> records;
  // A database without the table has no applied migrations; this is an empty result, not an error.
  if (!*exists) return records;
  auto rows = db.Query("SELECT id, applied_at, duration_ms FROM schema_migrations");
  if (!rows) return Fail(rows.error());
  for (std::size_t r = 0; r < rows->size(); ++r) {
    records.push_back(AppliedRecord{.id = rows->Text(r, "id").value_or(""),
                                    .applied_at = rows->Time(r, "applied_at").value_or(Timestamp{}),
                                    .duration_ms = rows->Int(r, "duration_ms").value_or(0)});
  }
  // Oldest first. Records with the same time follow the registry order, and unknown ids with the
  // same time keep the order of the rows.
  std::stable_sort(records.begin(), records.end(),
                   [&](const AppliedRecord& a, const AppliedRecord& b) {
                     if (a.applied_at.utc != b.applied_at.utc)
                       return a.applied_at.utc < b.applied_at.utc;
                     return positionOf(registry, a.id) < positionOf(registry, b.id);
                   });
  return records;
}

// Unlike ReadApplied, this does not check for the table first, so a missing table comes back as an
// error.
[[nodiscard]] std::expected<bool, Error> IsApplied(const db::Handle& db, std::string_view id) {
  auto rows =
      db.Query("SELECT count(*) AS n FROM schema_migrations WHERE id = ?", {std::string(id)});
  if (!rows) return Fail(rows.error());
  return rows->Int(0, "n").value_or(0) > 0;
}

// A plain INSERT: with `id` as primary key, recording the same id twice fails.
[[nodiscard]] Status RecordApplied(const db::Handle& db, std::string_view id,
                                   std::int64_t duration_ms) {
  auto done =
      db.Exec("INSERT INTO schema_migrations (id, applied_at, duration_ms) VALUES (?, ?, ?)",
              {std::string(id), NowUTC(), duration_ms});
  if (!done) return Fail(done.error());
  return {};
}

// The number of deleted rows is not checked, so forgetting an id that has no row succeeds.
[[nodiscard]] Status ForgetApplied(const db::Handle& db, std::string_view id) {
  auto done = db.Exec("DELETE FROM schema_migrations WHERE id = ?", {std::string(id)});
  if (!done) return Fail(done.error());
  return {};
}

}  // namespace dr::migrations::internal
