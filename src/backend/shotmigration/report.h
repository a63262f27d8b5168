// The options and the report of a shot backfill run. The report serialises to JSON with its
// keys in a fixed order; a sequence result leaves out an empty storyboard id, reason list and
// error; reason counts are written with their codes in ascending order.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace dr::shotmigration {

struct Options {
  bool DryRun = false;                   // roll every sequence's transaction back at its end
  std::vector<std::string> SequenceIDs;  // empty: every live sequence
  int Jobs = 1;                          // connections at once (PostgreSQL; SQLite runs one)
};

// The six per-sequence counters, summed over a run.
struct Counters {
  std::int64_t shots_created = 0;
  std::int64_t references_migrated = 0;
  std::int64_t performance_rows_created = 0;
  std::int64_t media_associations_made = 0;
  std::int64_t media_assets_reused = 0;
  std::int64_t unresolved_media_count = 0;
  friend bool operator==(const Counters&, const Counters&) = default;
};

struct SequenceResult {
  std::string sequence_id;
  std::string scene_id;
  std::string storyboard_id;  // empty when the ownership was unresolved
  std::string status;         // "verified", "needs_manual_review" or "failed"
  std::vector<std::string> reasons;  // de-duplicated
  Counters counters;
  std::string error;  // the failure text of a failed sequence
  friend bool operator==(const SequenceResult&, const SequenceResult&) = default;
};

struct Report {
  bool dry_run = false;
  std::int64_t sequences_scanned = 0;
  std::int64_t sequences_migrated = 0;
  std::int64_t verified = 0;
  std::int64_t needs_manual_review = 0;
  std::int64_t failed = 0;
  Counters totals;
  std::map<std::string, std::int64_t> reason_counts;
  std::vector<SequenceResult> sequences;

  // Counts the result in and appends it.
  void add(SequenceResult result);
  friend bool operator==(const Report&, const Report&) = default;
};

// The report's JSON text; `indent` > 0 writes it indented by that many spaces per level.
[[nodiscard]] std::expected<std::string, Error> ReportJSON(const Report& report, int indent = 0);

}  // namespace dr::shotmigration
