// migrate-fixture REGISTRY [backend-admin arguments...]: backend-admin over a test-only
// registry, for the runner's fault cases. REGISTRY is one of
//   one_way        001_a, 002_one_way (no rollback)
//   failing        001_a, 002_half (creates a table, inserts a row, then fails), 003_c
//   fixed          the same IDs with 002_half working
//   stall:MARKER   001_a, 002_stall (creates a table, inserts a row, creates the file MARKER,
//                  then waits to be killed), 003_c
//   sleep:MARKER   like stall, but 002_sleep waits in a long statement (until a signal stops it)
//   slow:MARKER    001_a, 002_slow (creates its table, creates the file MARKER, then holds its
//                  transaction for a second before it commits), 003_c
// Every table a migration creates is named after it (t_a, t_half, t_stall, t_c).
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "backend/admin/admin.h"
#include "backend/migrations/migration.h"
#include "process/cancel.h"

namespace {

using dr::Status;
using dr::db::Handle;
using dr::migrations::Migration;

[[nodiscard]] Status exec(const Handle& db, const std::string& sql) {
  auto done = db.Exec(sql);
  if (!done) return dr::Fail(done.error());
  return {};
}

Migration table(std::string id, std::string name) {
  return Migration{
      .ID = std::move(id),
      .Migrate =
          [name](const Handle& db) {
            return exec(db, "CREATE TABLE IF NOT EXISTS " + name + " (id TEXT PRIMARY KEY)");
          },
      .Rollback = [name](const Handle& db) { return exec(db, "DROP TABLE IF EXISTS " + name); },
  };
}

// Creates t_<name> with one row, then runs `then`.
Migration halfWay(std::string id, std::string name, std::function<Status(const Handle&)> then) {
  return Migration{
      .ID = std::move(id),
      .Migrate = [name, then](const Handle& db) -> Status {
        if (Status st = exec(db, "CREATE TABLE " + name + " (id TEXT PRIMARY KEY)"); !st) return st;
        if (Status st = exec(db, "INSERT INTO " + name + " (id) VALUES ('row')"); !st) return st;
        return then(db);
      },
      .Rollback = [name](const Handle& db) { return exec(db, "DROP TABLE IF EXISTS " + name); },
  };
}

// 001_a, then `id` that creates `table`, writes the file `marker`, waits `wait` inside its
// transaction and ends with `outcome`, then 003_c.
std::vector<Migration> waitingInside(std::string id, std::string table_name, std::string marker,
                                     std::chrono::seconds wait, Status outcome) {
  return {table("001_a", "t_a"),
          halfWay(std::move(id), std::move(table_name),
                  [marker, wait, outcome](const Handle&) -> Status {
                    std::ofstream(marker) << "waiting\n";
                    std::this_thread::sleep_for(wait);
                    return outcome;
                  }),
          table("003_c", "t_c")};
}

std::vector<Migration> registry(const std::string& name) {
  if (name == "one_way") {
    Migration one_way = table("002_one_way", "t_one_way");
    one_way.Rollback = {};
    return {table("001_a", "t_a"), one_way};
  }
  if (name == "failing") {
    return {
        table("001_a", "t_a"),
        halfWay("002_half", "t_half",
                [](const Handle& db) { return exec(db, "INSERT INTO no_such_table VALUES (1)"); }),
        table("003_c", "t_c")};
  }
  if (name == "fixed") {
    return {table("001_a", "t_a"), table("002_half", "t_half"), table("003_c", "t_c")};
  }
  if (name.starts_with("stall:")) {
    // Bounded: the test kills us long before this ends.
    return waitingInside("002_stall", "t_stall", name.substr(6), std::chrono::seconds(60),
                         dr::Fail(dr::MakeError("stall was not killed")));
  }
  if (name.starts_with("slow:")) {
    return waitingInside("002_slow", "t_slow", name.substr(5), std::chrono::seconds(1), {});
  }
  if (name.starts_with("sleep:")) {
    const std::string marker = name.substr(6);
    return {table("001_a", "t_a"),
            halfWay("002_sleep", "t_sleep",
                    [marker](const Handle& db) -> Status {
                      std::ofstream(marker) << "sleeping\n";
                      // Minutes long on either engine, unless interrupted.
                      return exec(db, db.IsPostgres()
                                          ? "SELECT pg_sleep(120)"
                                          : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                            "SELECT x + 1 FROM c WHERE x < 5000000000) "
                                            "SELECT count(*) FROM c");
                    }),
            table("003_c", "t_c")};
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: migrate-fixture REGISTRY [backend-admin arguments...]\n";
    return 1;
  }
  const dr::CancelToken cancel;
  dr::ArmSignalWatch(cancel);
  const std::vector<Migration> migrations = registry(argv[1]);
  const dr::admin::AdminEnvironment env{.out = std::cout,
                                        .err = std::cerr,
                                        .database_url = "",
                                        .cancel = cancel,
                                        .registry = migrations};
  std::vector<std::string> args{"migrate-fixture"};
  args.insert(args.end(), argv + 2, argv + argc);
  const int status = dr::admin::RunAdmin(args, env);
  dr::DisarmSignalWatch();
  return status;
}
