// What a backend-admin subcommand needs: the shared options and environment, and the slot for
// the action that the chosen subcommand leaves to run after parsing.
//
// A subcommand lives in a file of its own with one registration function, e.g.
//   void AddMigrateCommand(CLI::App& app, CommandContext& context);
// declared below and listed once in kCommands (admin.cc). Its CLI11 callbacks only set
// context.action; the action runs after the whole line is parsed, and its error becomes the
// one error line.
#pragma once

#include <CLI/CLI.hpp>
#include <expected>
#include <functional>
#include <string>

#include "backend/admin/admin.h"
#include "backend/db/db.h"
#include "base/error.h"

namespace dr::admin {

// An action's error of this kind ends the command with exit status 2 instead of 1: the work went
// through, but parts of it failed, and the error line (with lines before it) lists them.
inline const Error kCompletedWithFailures{"completed with failures",
                                          "admin.completed_with_failures"};
inline constexpr int kExitFailure = 1;
inline constexpr int kExitCompletedWithFailures = 2;

struct CommandContext {
  const AdminEnvironment& env;
  // --database, when given.
  std::string database;
  // Set by the chosen subcommand's callback.
  std::function<Status()> action;
};

// The database of --database, DATABASE_URL or the default, opened and bound to the cancel
// token. Only a command that builds a schema passes kIfMissing; the others refuse a SQLite file
// that does not exist ("database file <path> does not exist") rather than create an empty one.
// Other errors say "open database: <reason>" without the connection string.
[[nodiscard]] std::expected<db::Handle, Error> OpenDatabase(const CommandContext& context,
                                                            db::SqliteCreate create);

// Writes `text` to the command's standard output and flushes it; a failed write (a full disk, a
// closed pipe) is an error: "write standard output: <reason>".
[[nodiscard]] Status WriteOutput(const CommandContext& context, std::string_view text);

using AddCommand = void (*)(CLI::App& app, CommandContext& context);

void AddMigrateCommand(CLI::App& app, CommandContext& context);
void AddBackfillShotsCommand(CLI::App& app, CommandContext& context);

}  // namespace dr::admin
