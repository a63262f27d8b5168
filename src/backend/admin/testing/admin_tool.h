// Tests only: a run of a backend-admin program (the built command, or a test program over its
// library) against a scratch database, given by --database and with DATABASE_URL empty.
#pragma once

#include <string>
#include <vector>

#include "backend/db/testing/engine_fixture.h"
#include "process/testing/run_tool.h"

namespace dr::admin::testing {

// What --database takes for the scratch database: "sqlite:PATH" or the PostgreSQL conninfo.
std::string DatabaseOption(const db::testing::ScratchDatabase& database, db::Engine engine);

// `program` with `args`, then "--database" and the scratch database.
dr::testing::ToolRun AdminTool(const std::string& program, std::vector<std::string> args,
                               const db::testing::ScratchDatabase& database, db::Engine engine);

}  // namespace dr::admin::testing
