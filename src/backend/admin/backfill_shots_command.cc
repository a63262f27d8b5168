// backend-admin backfill-shots: converts legacy storyboard sequences into storyboards of shots
// (the run and its output: backend/shotmigration/backfill_command.h).
#include <unistd.h>

#include <iostream>
#include <memory>

#include "backend/admin/command.h"
#include "backend/admin/whole_number.h"
#include "backend/shotmigration/backfill_command.h"

namespace dr::admin {
namespace {

// Progress lines only when the operator watches them: standard error is a terminal.
bool wantsProgress(const std::ostream& err) {
  // Comparing addresses keeps progress off for a caller that passes its own stream, even when the
  // process has a terminal on standard error.
  return &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
}

// Opens the database, lends the run its output functions and translates its outcome. Only the out
// function returns a Status, so a failed write of the report can reach the run as an error, while
// writes to err go unchecked.
[[nodiscard]] Status backfillShots(const CommandContext& context,
                                   const shotmigration::BackfillCommand& command) {
  auto db = OpenDatabase(context, db::SqliteCreate::kNever);
  if (!db) return Fail(db.error());
  std::ostream& err = context.env.err;
  const shotmigration::CommandOutput output{
      .out = [&context](std::string_view text) { return WriteOutput(context, text); },
      .err = [&err](std::string_view text) { err << text << std::flush; },
      .progress = wantsProgress(err)};
  Status st = shotmigration::RunBackfillCommand(*db, command, context.env.cancel, output);
  // RunAdmin gives status 2 only to kCompletedWithFailures, so the kind is replaced and the
  // message kept. Any other error passes unchanged and ends with status 1.
  if (!st && Is(st.error(), shotmigration::kSequencesFailed)) {
    return Fail(Error{st.error().message, kCompletedWithFailures.kind});
  }
  return st;
}

}  // namespace

void AddBackfillShotsCommand(CLI::App& app, CommandContext& context) {
  // Filled while `app` parses; lives as long as the app.
  auto command = std::make_shared<shotmigration::BackfillCommand>();
  CLI::App* sub = app.add_subcommand(
      "backfill-shots", "Convert legacy storyboard sequences into storyboards of shots");
  sub->footer(
      "Exit status: 0 when every selected sequence was verified or needs review; 2 when the run "
      "went through but some sequences failed or some --sequence IDs were not found (listed on "
      "standard error); 1 when the run could not complete.");
  sub->add_flag("--dry-run", command->dry_run,
                "Run every step, then roll each sequence back: the report of a real run");
  // Without the limit a list option takes the values that follow it too. With it, "--sequence
  // seq-a seq-b" leaves seq-b unplaced and the parse fails.
  sub->add_option("--sequence", command->sequence_ids, "Only this sequence (repeatable)")
      ->allow_extra_args(false);  // one id per --sequence
  sub->add_flag("--pretty", command->pretty, "Indent the JSON report");
  // The range is checked while parsing, so 0 or 65 is refused before a database is opened.
  sub->add_option("--jobs", command->jobs,
                  "Sequences in N connections at once on PostgreSQL (SQLite runs one)")
      ->type_name("N")
      ->check(WholeNumber(1, 64, "a whole number from 1 to 64"));
  // The lambdas share ownership of the options, and the action reads them after parsing. The
  // connect function is stored inside the command itself, so it captures only the context;
  // capturing the shared pointer there would make a cycle that is not freed.
  sub->callback([&context, command] {
    // Each call opens another handle on the same database choice, with the same refusal to create
    // a missing SQLite file.
    command->connect = [&context] { return OpenDatabase(context, db::SqliteCreate::kNever); };
    context.action = [&context, command] { return backfillShots(context, *command); };
  });
}

}  // namespace dr::admin
