// backend-admin, the operator command of the backend: parses the command line, runs the
// chosen subcommand and turns its outcome into an exit status.
//
// Exit status 0 on success; 1 after any failure, with one error line on standard error; 2 when
// a command's work went through but parts of it failed (backfill-shots with failed or unknown
// sequences), listed on standard error. A usage error is one line and status 1; --help prints the
// help of its level on standard output and exits 0. A failed write to standard output (a full
// disk) is a failure. The database comes from --database, else DATABASE_URL, else the SQLite file
// backend.db in the working directory; neither the connection string nor its password (it may
// hold one) appears in any output, also when an argument is misplaced.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "backend/migrations/migration.h"
#include "process/cancel.h"

namespace dr::admin {

struct AdminEnvironment {
  std::ostream& out;
  std::ostream& err;
  // The value of DATABASE_URL, empty when unset.
  std::string database_url;
  // Fires on SIGINT/SIGTERM: running statements stop and their transaction rolls back.
  CancelToken cancel;
  // The migrations the command knows (the backend's registry; tests pass their own).
  std::span<const migrations::Migration> registry;
};

// Runs the command line `args` (args[0] is the program name).
int RunAdmin(const std::vector<std::string>& args, const AdminEnvironment& env);

}  // namespace dr::admin
