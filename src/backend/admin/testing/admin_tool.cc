/*
 * Prepares the program, arguments and environment of a backend-admin run for tests, putting the
 * database option after the caller's own arguments.
 */
#include "backend/admin/testing/admin_tool.h"

#include "process/process.h"

namespace dr::admin::testing {

std::string DatabaseOption(const db::testing::ScratchDatabase& database, db::Engine engine) {
  return engine == db::Engine::kSqlite ? "sqlite:" + database.target() : database.target();
}

dr::testing::ToolRun AdminTool(const std::string& program, std::vector<std::string> args,
                               const db::testing::ScratchDatabase& database, db::Engine engine) {
  dr::testing::ToolRun run;
  run.program = program;
  run.args = std::move(args);
  run.args.push_back("--database");
  run.args.push_back(DatabaseOption(database, engine));
  // Emptied so that a value from the developer's shell does not choose the database.
  run.env = EnvironmentWith("DATABASE_URL", "");
  return run;
}

}  // namespace dr::admin::testing
