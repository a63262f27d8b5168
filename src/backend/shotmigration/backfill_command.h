// The operator command "backfill-shots": runs the shot backfill against a database and prints
// the run's report as JSON on standard output (indented with --pretty), a progress line per
// sequence on standard error when that is a terminal ("[12/340] seq-abc verified, 8 shots") and
// a summary line at the end ("scanned 340: 300 verified, 38 need review, 2 failed").
//
//   backend-admin backfill-shots [--dry-run] [--sequence ID]... [--database URL] [--pretty]
//
// --database takes a PostgreSQL URI (postgres://, postgresql://) or key=value string, or a
// SQLite file (sqlite://PATH, sqlite:PATH or a plain path); without it DATABASE_URL is used.
// Exit status 0 when the run completed; 1 with one error line ("backfill-shots: ...") when the
// database cannot be opened or the sequences cannot be listed, and after an interrupt: SIGINT
// and SIGTERM cancel the run, the sequence in progress rolls back, and the report of what was
// done is still printed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "process/cancel.h"

namespace CLI {
class App;
}

namespace dr::shotmigration {

struct BackfillCommand {
  bool dry_run = false;
  std::vector<std::string> sequence_ids;
  std::string database;  // empty: DATABASE_URL
  bool pretty = false;
};

struct CommandOutput {
  std::function<void(std::string_view)> out;  // the report
  std::function<void(std::string_view)> err;  // progress, summary and error lines
  bool progress = false;                      // progress lines (standard error is a terminal)
};

// Runs the command; returns the exit status.
int RunBackfillCommand(const BackfillCommand& command, const CancelToken& cancel,
                       const CommandOutput& output);

// Registers "backfill-shots" on `app`. When it is chosen, it runs with standard output and
// error and leaves its exit status in `exit_status`. SIGINT and SIGTERM cancel it when the
// program routes them to `cancel` (ArmSignalWatch, first thing in main).
void AddBackfillShotsCommand(CLI::App& app, const CancelToken& cancel, int& exit_status);

}  // namespace dr::shotmigration
