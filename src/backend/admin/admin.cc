/*
 * Runs one operator command in two steps: CLI11 parses the line while the callbacks leave an
 * action in the CommandContext, and then RunAdmin calls that action. Actions come back to this
 * file for OpenDatabase and WriteOutput, which read the database choice, cancel token and output
 * stream from the same context. Errors travel up as values and are printed in one place, so the
 * choice of exit status and the removal of secrets happen there too.
 */
#include "backend/admin/admin.h"

#include <cerrno>
#include <cstring>

#include "backend/admin/command.h"
#include "backend/admin/database_target.h"
#include "backend/admin/export_commands.h"
#include "backend/db/connection_secrets.h"

namespace dr::admin {
namespace {

// Every top-level subcommand, one registration each (declared in command.h).
constexpr AddCommand kCommands[] = {
    AddMigrateCommand,
    AddBackfillShotsCommand,
    AddExportCommands,
};

// Prints the one error line, cleaned of the secrets of every argument and of DATABASE_URL: the
// parser quotes arguments it could not place, which may be a misplaced connection string.
int fail(const std::vector<std::string>& args, const AdminEnvironment& env,
         std::string_view message, int status = kExitFailure) {
  std::string line(message);
  // Each pass works on the result of the one before, so a line that quotes several arguments is
  // redacted for each of them.
  line = db::RedactConnectionSecrets(line, env.database_url);
  for (const std::string& arg : args) line = db::RedactConnectionSecrets(line, arg);
  env.err << line << "\n" << std::flush;
  return status;
}

}  // namespace

[[nodiscard]] std::expected<db::Handle, Error> OpenDatabase(const CommandContext& context,
                                                            db::SqliteCreate create) {
  // An empty --database counts as not given. When DATABASE_URL is empty as well, the empty text
  // reaches ParseDatabaseTarget, which turns it into the default file.
  const std::string& given = context.database.empty() ? context.env.database_url : context.database;
  auto target = ParseDatabaseTarget(given);
  if (!target) return Fail(target.error());
  auto handle = db::Handle::Open(target->engine, target->target, create);
  // This kind passes through unwrapped so that its message stands alone, without the "open
  // database: " prefix that other open errors get.
  if (!handle && Is(handle.error(), db::kNoDatabaseFile)) return Fail(handle.error());
  if (!handle) return Fail(Wrap(handle.error(), "open database: " + handle.error().message));
  return handle->WithCancel(context.env.cancel);
}

[[nodiscard]] Status WriteOutput(const CommandContext& context, std::string_view text) {
  std::ostream& out = context.env.out;
  // Cleared first so that a value left by an earlier call is not reported as the reason for this
  // write; the flush makes a buffered write fail here and not after the status is decided.
  errno = 0;
  out << text << std::flush;
  if (out) return {};
  const int err = errno;
  return Failf("write standard output: {}", err != 0 ? std::strerror(err) : "failed");
}

int RunAdmin(const std::vector<std::string>& args, const AdminEnvironment& env) {
  CLI::App app{"Operator commands of the backend.", "backend-admin"};
  app.require_subcommand(1);
  // Lets an option of the app, such as --database, stand after the subcommand. CLI11 subcommands
  // inherit this setting when they are created, so it must come before the loop over kCommands.
  app.fallthrough();
  app.footer(
      "Exit status: 0 on success; 1 after a failure, with one error line on standard error; 2 "
      "when backfill-shots went through but some sequences failed or were not found.");
  // The callbacks and actions hold references to this context, so it has to live until the action
  // has returned.
  CommandContext context{.env = env, .database = {}, .action = {}};
  app.add_option("--database", context.database,
                 "postgres://... or postgresql://... URI, libpq keyword string (host=... "
                 "dbname=...), or sqlite:PATH / a file path (default: $DATABASE_URL, else "
                 "backend.db); other URL schemes are refused");
  for (AddCommand add : kCommands) add(app, context);

  // CLI11 wants argv without the program name, last argument first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // The program name is last after the reversal: {"backend-admin", "migrate", "status"} becomes
  // {"status", "migrate"}. The check covers an empty args, where pop_back would be undefined.
  if (!reversed.empty()) reversed.pop_back();
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Both help exceptions derive from CLI::ParseError, so their handlers must stand before the
    // general one.
    env.out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    env.out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::ParseError& e) {
    // A subcommand's --help is thrown from inside it; show that level's help.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      env.out << app.help();
      return 0;
    }
    return fail(args, env, e.what());
  }
  if (!context.action) return fail(args, env, "no command given; run with --help");
  // Runs after the whole line is parsed, so the action sees --database wherever it stood.
  if (Status st = context.action(); !st) {
    const bool partly = Is(st.error(), kCompletedWithFailures);
    return fail(args, env, st.error().message, partly ? kExitCompletedWithFailures : kExitFailure);
  }
  return 0;
}

}  // namespace dr::admin
