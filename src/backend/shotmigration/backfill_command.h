// The operator command "backfill-shots" over an open database: runs the shot backfill, writes
// the run's report as JSON to `out` (indented with `pretty`), a progress line per sequence to
// `err` when asked ("[12/340] seq-abc verified, 8 shots"), and a summary line at the end
// ("scanned 340: 300 verified, 38 need review, 2 failed"). backend-admin registers it
// (src/backend/admin/backfill_shots_command.cc):
//
//   backend-admin backfill-shots [--dry-run] [--sequence ID]... [--jobs N] [--database URL]
//                                [--pretty]
//
// Outcomes, after the report and the summary:
//   - success: every selected sequence was verified or needs review;
//   - kSequencesFailed: the run went through, but some sequences failed ("backfill-shots: 2
//     sequences failed: seq-a, seq-b") or some --sequence IDs name no live sequence
//     ("backfill-shots: sequences not found: seq-x"; when both, this one is a line on `err`
//     before the error); past 20 IDs a line ends "and 310 more";
//   - any other error: the run could not complete. The sequences cannot be listed
//     ("backfill-shots: <cause>", nothing printed); the report cannot be written
//     ("backfill-shots: write the report: <cause>"); the token fired: the report and summary
//     are still printed (the sequence in progress rolled back, the rest failed with "context
//     canceled") and the command fails with "backfill-shots: interrupted".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/db.h"
#include "backend/shotmigration/backfill.h"
#include "base/error.h"
#include "process/cancel.h"

namespace dr::shotmigration {

struct BackfillCommand {
  bool dry_run = false;
  std::vector<std::string> sequence_ids;
  bool pretty = false;
  int jobs = 1;            // connections at once on PostgreSQL (RunBackfill)
  ConnectFn connect = {};  // opens each further connection
};

// A run that went through, with failed sequences or unknown --sequence IDs.
inline const Error kSequencesFailed{"sequences failed", "shotmigration.sequences_failed"};

struct CommandOutput {
  std::function<Status(std::string_view)> out;  // the report; fails when it cannot be written
  std::function<void(std::string_view)> err;  // progress and summary lines
  bool progress = false;                      // progress lines (standard error is a terminal)
};

[[nodiscard]] Status RunBackfillCommand(const db::Handle& db, const BackfillCommand& command,
                                        const CancelToken& cancel, const CommandOutput& output);

}  // namespace dr::shotmigration
