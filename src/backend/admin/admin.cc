#include "backend/admin/admin.h"

#include "backend/admin/command.h"
#include "backend/admin/database_target.h"
#include "backend/admin/export_commands.h"

namespace dr::admin {
namespace {

// Every top-level subcommand, one registration each (declared in command.h).
constexpr AddCommand kCommands[] = {
    AddMigrateCommand,
    AddBackfillShotsCommand,
    AddExportCommands,
};

int fail(const AdminEnvironment& env, std::string_view message) {
  env.err << message << "\n" << std::flush;
  return 1;
}

}  // namespace

[[nodiscard]] std::expected<db::Handle, Error> OpenDatabase(const CommandContext& context) {
  const std::string& given = context.database.empty() ? context.env.database_url : context.database;
  const DatabaseTarget target = ParseDatabaseTarget(given);
  auto handle = db::Handle::Open(target.engine, target.target);
  if (!handle) return Fail(Wrap(handle.error(), "open database: " + handle.error().message));
  return handle->WithCancel(context.env.cancel);
}

int RunAdmin(const std::vector<std::string>& args, const AdminEnvironment& env) {
  CLI::App app{"Operator commands of the backend.", "backend-admin"};
  app.require_subcommand(1);
  app.fallthrough();
  CommandContext context{.env = env, .database = {}, .action = {}};
  app.add_option("--database", context.database,
                 "PostgreSQL URI or keyword string, or sqlite:PATH / a file path "
                 "(default: $DATABASE_URL, else backend.db)");
  for (AddCommand add : kCommands) add(app, context);

  // CLI11 wants argv without the program name, last argument first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!reversed.empty()) reversed.pop_back();
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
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
    return fail(env, e.what());
  }
  if (!context.action) return fail(env, "no command given; run with --help");
  if (Status st = context.action(); !st) return fail(env, st.error().message);
  return 0;
}

}  // namespace dr::admin
