// backend-admin migrate through the built programs, on a fresh SQLite file and a fresh
// PostgreSQL database each: the backend's registry from nothing, a second run, status before
// and after, two runs at once; and with test-only registries a refused rollback, a migration
// failing half way, and a run killed with SIGKILL inside a migration.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "backend/admin/testing/admin_tool.h"
#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/testing/schema_dump.h"
#include "backend/schema/base_tables.h"
#include "process/process.h"
#include "process/testing/run_tool.h"

namespace dr {
namespace {

using Outcome = testing::ToolOutcome;

// An empty directory of the test's own, removed at the end of its scope.
struct TempDir {
  explicit TempDir(std::string_view name)
      : path(std::filesystem::temp_directory_path() / fmt::format("{}-{}", name, ::getpid())) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path path;
};

std::size_t countLinesStartingWith(const std::string& text, std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& line : testing::OutputLines(text)) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

class MigrateE2eTest : public db::testing::EngineTest {
 protected:
  testing::ToolRun tool(const std::string& program, std::vector<std::string> args) const {
    return admin::testing::AdminTool(program, std::move(args), scratch(), engine());
  }
  Outcome admin(std::vector<std::string> args) {
    return testing::RunTool(tool(BACKEND_ADMIN_PATH, std::move(args)));
  }
  Outcome fixture(const std::string& registry, std::vector<std::string> args) {
    args.insert(args.begin(), registry);
    return testing::RunTool(tool(MIGRATE_FIXTURE_PATH, std::move(args)));
  }

  std::int64_t appliedCount(std::string_view id = "") {
    auto rows = id.empty() ? db().Query("SELECT count(*) AS n FROM schema_migrations")
                           : db().Query("SELECT count(*) AS n FROM schema_migrations WHERE id = ?",
                                        {std::string(id)});
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? rows->Int(0, "n").value_or(-1) : -1;
  }
  bool hasTable(std::string_view name) { return db().HasTable(name).value_or(false); }
  std::string dump() {
    auto schema = migrations::testing::DumpSchema(db());
    auto rows = migrations::testing::DumpRows(db());
    EXPECT_TRUE(schema && rows);
    return schema.value_or("") + rows.value_or("");
  }
};

TEST_P(MigrateE2eTest, UpOnAFreshDatabaseAppliesBaseAndEveryEntryThenNothing) {
  const auto& registry = migrations::Registry();
  Outcome before = admin({"migrate", "status"});
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(countLinesStartingWith(before.out, "pending "), registry.size()) << before.out;
  EXPECT_EQ(countLinesStartingWith(before.out, "applied "), 0u);

  Outcome up = admin({"migrate", "up"});
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out, "");
  // Progress lines; migrations may log lines of their own in between (073 logs its counts).
  std::vector<std::string> applied;
  for (const auto& line : testing::OutputLines(up.err)) {
    if (line.starts_with("applied ")) applied.push_back(line);
  }
  ASSERT_EQ(applied.size(), registry.size()) << up.err;
  // The server's notices (a missing vector extension among them) stay off a successful run.
  EXPECT_EQ(up.err.find("NOTICE"), std::string::npos) << up.err;
  EXPECT_EQ(up.err.find("vector"), std::string::npos) << up.err;
  for (std::size_t i = 0; i < registry.size(); ++i) {
    const std::string prefix = "applied " + registry[i].ID + " in ";
    EXPECT_TRUE(applied[i].starts_with(prefix) && applied[i].ends_with(" ms")) << applied[i];
  }
  for (const schema::RecordTable* table : schema::BaseTables()) {
    EXPECT_TRUE(hasTable(table->name)) << table->name;
  }
  EXPECT_EQ(appliedCount(), static_cast<std::int64_t>(registry.size()));

  Outcome after = admin({"migrate", "status"});
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(countLinesStartingWith(after.out, "applied "), registry.size()) << after.out;
  EXPECT_EQ(countLinesStartingWith(after.out, "pending "), 0u);
  Outcome json = admin({"migrate", "status", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("{\"migrations\":[{\"id\":\"" + registry.front().ID +
                                   "\",\"state\":\"applied\",\"applied_at\":\""))
      << json.out;

  // A list that cannot be written is a failure.
  for (const char* format : {"--json", ""}) {
    std::vector<std::string> args = {"migrate", "status"};
    if (*format != '\0') args.push_back(format);
    testing::ToolRun full = tool(BACKEND_ADMIN_PATH, args);
    full.stdout_file = "/dev/full";
    const Outcome lost = testing::RunTool(full);
    EXPECT_EQ(lost.status, 1) << format;
    EXPECT_EQ(lost.err, "write standard output: No space left on device\n") << format;
  }

  const std::string schema = dump();
  Outcome again = admin({"migrate", "up"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "") << "a second up applies nothing";
  EXPECT_EQ(dump(), schema);
}

TEST_P(MigrateE2eTest, TwoUpsAtOnceBothFinishAndApplyEachMigrationOnce) {
  auto second = std::async(std::launch::async, [&] { return admin({"migrate", "up"}); });
  Outcome first = admin({"migrate", "up"});
  Outcome other = second.get();
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(other.status, 0) << other.err;
  const auto& registry = migrations::Registry();
  EXPECT_EQ(
      countLinesStartingWith(first.err, "applied ") + countLinesStartingWith(other.err, "applied "),
      registry.size())
      << first.err << "--\n"
      << other.err;
  EXPECT_EQ(appliedCount(), static_cast<std::int64_t>(registry.size()));
}

// An up and a down at once: the down starts while the up is inside 002_slow. Whichever order
// the two end up in, the down undoes the latest applied migration of its moment, so the applied
// ones stay a prefix of the registry and each table is there exactly when its record is.
TEST_P(MigrateE2eTest, UpAndDownAtOnceLeaveAPrefixOfTheRegistry) {
  const std::filesystem::path marker =
      std::filesystem::temp_directory_path() /
      fmt::format("migrate-slow-{}-{}", ::getpid(), engine() == db::Engine::kSqlite ? "s" : "p");
  std::filesystem::remove(marker);
  const std::string registry = "slow:" + marker.string();
  ASSERT_EQ(fixture(registry, {"migrate", "up", "--to", "001_a"}).status, 0);

  auto up = std::async(std::launch::async, [&] { return fixture(registry, {"migrate", "up"}); });
  for (int i = 0; i < 600 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const bool started = std::filesystem::exists(marker);
  const Outcome down = fixture(registry, {"migrate", "down"});
  const Outcome upped = up.get();
  std::filesystem::remove(marker);
  ASSERT_TRUE(started) << "002_slow never started: " << upped.err;
  ASSERT_EQ(upped.status, 0) << upped.err;
  ASSERT_EQ(down.status, 0) << down.err;

  const std::vector<std::pair<std::string, std::string>> order = {
      {"001_a", "t_a"}, {"002_slow", "t_slow"}, {"003_c", "t_c"}};
  bool gap = false;
  for (const auto& [id, table] : order) {
    const bool applied = appliedCount(id) == 1;
    EXPECT_FALSE(applied && gap) << id << " is applied after a rolled-back one: " << down.err;
    gap = gap || !applied;
    EXPECT_EQ(hasTable(table), applied) << id;
  }
  EXPECT_TRUE(down.err.starts_with("rolled back 00")) << down.err;
  EXPECT_EQ(down.err.find("rolled back 001_a"), std::string::npos) << down.err;
}

TEST_P(MigrateE2eTest, DownOfAMigrationWithoutRollbackRefusesAndChangesNothing) {
  Outcome up = fixture("one_way", {"migrate", "up"});
  ASSERT_EQ(up.status, 0) << up.err;
  const std::string before = dump();
  Outcome down = fixture("one_way", {"migrate", "down", "2"});
  EXPECT_EQ(down.status, 1);
  EXPECT_EQ(down.err, "migration 002_one_way has no rollback\n");
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(hasTable("t_a"));
}

// A database that a newer build migrated: up names what it does not know and stops, unless
// told to go on.
TEST_P(MigrateE2eTest, UpRefusesMigrationsOfANewerBuildUnlessTold) {
  ASSERT_EQ(fixture("fixed", {"migrate", "up"}).status, 0);
  const std::string before = dump();
  const Outcome refused = fixture("one_way", {"migrate", "up"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "the database holds migrations this build does not know: 002_half, 003_c; "
            "--ignore-unknown applies the pending ones anyway\n");
  EXPECT_EQ(dump(), before);

  const Outcome told = fixture("one_way", {"migrate", "up", "--ignore-unknown"});
  ASSERT_EQ(told.status, 0) << told.err;
  EXPECT_TRUE(told.err.starts_with("applied 002_one_way in ")) << told.err;
  EXPECT_TRUE(hasTable("t_one_way"));
  const Outcome status = fixture("one_way", {"migrate", "status"});
  EXPECT_EQ(countLinesStartingWith(status.out, "unknown "), 2u) << status.out;
}

TEST_P(MigrateE2eTest, DownRollsBackTheLatestAndUpAppliesItAgain) {
  ASSERT_EQ(fixture("fixed", {"migrate", "up"}).status, 0);
  Outcome down = fixture("fixed", {"migrate", "down"});
  ASSERT_EQ(down.status, 0) << down.err;
  EXPECT_TRUE(down.err.starts_with("rolled back 003_c in ")) << down.err;
  EXPECT_FALSE(hasTable("t_c"));
  EXPECT_EQ(appliedCount(), 2);
  Outcome up = fixture("fixed", {"migrate", "up"});
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_TRUE(up.err.starts_with("applied 003_c in ")) << up.err;
}

TEST_P(MigrateE2eTest, AMigrationFailingHalfWayLeavesNoChangeAndNoRecord) {
  Outcome failed = fixture("failing", {"migrate", "up"});
  EXPECT_EQ(failed.status, 1);
  const auto err = testing::OutputLines(failed.err);
  ASSERT_EQ(err.size(), 2u) << failed.err;
  EXPECT_TRUE(err[0].starts_with("applied 001_a in ")) << err[0];
  EXPECT_TRUE(err[1].starts_with("migration 002_half: ")) << err[1];
  EXPECT_TRUE(hasTable("t_a"));
  EXPECT_FALSE(hasTable("t_half")) << "the half-done migration was not rolled back";
  EXPECT_FALSE(hasTable("t_c"));
  EXPECT_EQ(appliedCount("002_half"), 0);

  Outcome fixed = fixture("fixed", {"migrate", "up"});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(countLinesStartingWith(fixed.err, "applied "), 2u) << fixed.err;
  EXPECT_TRUE(hasTable("t_half") && hasTable("t_c"));
  EXPECT_EQ(appliedCount(), 3);
}

TEST_P(MigrateE2eTest, ARunKilledInsideAMigrationLeavesTheDatabaseAsBeforeIt) {
  const std::filesystem::path marker =
      std::filesystem::temp_directory_path() /
      fmt::format("migrate-stall-{}-{}", ::getpid(), engine() == db::Engine::kSqlite ? "s" : "p");
  std::filesystem::remove(marker);
  // The marker appears once the migration has changed the database inside its transaction.
  testing::ToolRun stall =
      tool(MIGRATE_FIXTURE_PATH, {"stall:" + marker.string(), "migrate", "up"});
  stall.signal = SIGKILL;
  stall.ready = [&marker] { return std::filesystem::exists(marker); };
  stall.timeout = std::chrono::seconds(30);
  Outcome killed = testing::RunTool(stall);
  const bool started = std::filesystem::exists(marker);
  std::filesystem::remove(marker);
  ASSERT_TRUE(started) << "the stalling migration never started: " << killed.err;
  EXPECT_EQ(killed.status, 128 + SIGKILL);

  EXPECT_TRUE(hasTable("t_a"));
  EXPECT_FALSE(hasTable("t_stall"));
  EXPECT_EQ(appliedCount("002_stall"), 0);
  EXPECT_EQ(appliedCount(), 1);

  Outcome next = fixture("fixed", {"migrate", "up"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(hasTable("t_half") && hasTable("t_c"));
}

TEST_P(MigrateE2eTest, SigtermStopsTheRunningStatementAndRollsItsMigrationBack) {
  const std::filesystem::path marker =
      std::filesystem::temp_directory_path() /
      fmt::format("migrate-sleep-{}-{}", ::getpid(), engine() == db::Engine::kSqlite ? "s" : "p");
  std::filesystem::remove(marker);
  testing::ToolRun sleep =
      tool(MIGRATE_FIXTURE_PATH, {"sleep:" + marker.string(), "migrate", "up"});
  sleep.signal = SIGTERM;
  // The marker is written just before the statement starts; give it a moment to be running.
  std::optional<std::chrono::steady_clock::time_point> seen;
  sleep.ready = [&] {
    if (!seen && std::filesystem::exists(marker)) seen = std::chrono::steady_clock::now();
    return seen && std::chrono::steady_clock::now() - *seen > std::chrono::milliseconds(200);
  };
  sleep.timeout = std::chrono::seconds(30);
  const Outcome run = testing::RunTool(sleep);
  const bool started = std::filesystem::exists(marker);
  std::filesystem::remove(marker);
  ASSERT_TRUE(started) << "the sleeping migration never started: " << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  const auto err_lines = testing::OutputLines(run.err);
  ASSERT_FALSE(err_lines.empty());
  EXPECT_EQ(err_lines.back(), "migration 002_sleep: interrupted") << run.err;
  EXPECT_TRUE(hasTable("t_a"));
  EXPECT_FALSE(hasTable("t_sleep"));
  EXPECT_EQ(appliedCount(), 1);
}

// A run waiting for another run's lock (SQLite: the other's write transaction; PostgreSQL: its
// advisory lock) ends at once on SIGINT, long before the lock timeout, here the largest one.
TEST_P(MigrateE2eTest, SigintEndsTheWaitForAnotherRunsLock) {
  const std::filesystem::path marker =
      std::filesystem::temp_directory_path() /
      fmt::format("migrate-hold-{}-{}", ::getpid(), engine() == db::Engine::kSqlite ? "s" : "p");
  std::filesystem::remove(marker);
  std::atomic<bool> waited{false};
  testing::ToolRun holder =
      tool(MIGRATE_FIXTURE_PATH, {"stall:" + marker.string(), "migrate", "up"});
  holder.signal = SIGKILL;
  holder.ready = [&waited] { return waited.load(); };
  holder.timeout = std::chrono::seconds(60);
  auto held = std::async(std::launch::async, [&] { return testing::RunTool(holder); });
  for (int i = 0; i < 600 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const bool holding = std::filesystem::exists(marker);

  testing::ToolRun second =
      tool(MIGRATE_FIXTURE_PATH, {"fixed", "migrate", "--lock-timeout", "86400", "up"});
  second.signal = SIGINT;
  const auto start = std::chrono::steady_clock::now();
  second.ready = [&start] {
    return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500);
  };
  // Far below the lock timeout, and below the holder's 60 s.
  second.timeout = std::chrono::seconds(20);
  const Outcome interrupted = testing::RunTool(second);
  waited = true;
  const Outcome killed = held.get();
  std::filesystem::remove(marker);
  ASSERT_TRUE(holding) << "the holding run never started: " << killed.err;
  EXPECT_EQ(interrupted.status, 1) << interrupted.err;
  EXPECT_EQ(interrupted.err, "interrupted\n");
  EXPECT_FALSE(hasTable("t_half"));
}

// "SCHEME:///dbname?key=value&...&password=..." for a keyword string of "key=value" words
// (values plain or in single quotes, without spaces).
std::string uriOf(const std::string& keywords, const std::string& scheme,
                  const std::string& password) {
  std::string dbname;
  std::vector<std::string> query;
  std::size_t start = 0;
  while (start < keywords.size()) {
    std::size_t end = keywords.find(' ', start);
    if (end == std::string::npos) end = keywords.size();
    std::string word = keywords.substr(start, end - start);
    std::erase(word, '\'');
    if (word.starts_with("dbname=")) {
      dbname = word.substr(7);
    } else if (!word.empty()) {
      query.push_back(word);
    }
    start = end + 1;
  }
  query.push_back("password=" + password);
  return fmt::format("{}:///{}?{}", scheme, dbname, fmt::join(query, "&"));
}

TEST_P(MigrateE2eTest, TheConnectionStringNeverAppearsInOutput) {
  if (engine() != db::Engine::kPostgres) GTEST_SKIP() << "a password belongs to PostgreSQL";
  const std::string secret = "pw-Zq81-secret";
  // The test server trusts local connections, so the password is carried but never checked.
  testing::ToolRun status;
  status.program = BACKEND_ADMIN_PATH;
  status.args = {"migrate", "status"};
  status.env = EnvironmentWith("DATABASE_URL", scratch().target() + " password=" + secret);
  Outcome ok = testing::RunTool(status);
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out.find(secret), std::string::npos);

  // The same database as a URI whose scheme is not in lower case.
  status.env = EnvironmentWith("DATABASE_URL", uriOf(scratch().target(), "Postgres", secret));
  Outcome uri = testing::RunTool(status);
  ASSERT_EQ(uri.status, 0) << uri.err;
  EXPECT_EQ(uri.out, ok.out);

  status.env =
      EnvironmentWith("DATABASE_URL", "host=/nonexistent-socket-dir dbname=x password=" + secret);
  Outcome failed = testing::RunTool(status);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(testing::OutputLines(failed.err).size(), 1u) << failed.err;
  EXPECT_TRUE(failed.err.starts_with("open database: ")) << failed.err;
  EXPECT_EQ(failed.err.find(secret), std::string::npos) << failed.err;
}

DR_INSTANTIATE_ENGINE_TESTS(MigrateE2eTest);

// A SQLite file that does not exist: only up creates it; the other commands refuse and leave
// nothing behind. Targets that would keep nothing are refused by every command.
TEST(AdminSqliteFileTest, OnlyUpCreatesAMissingFile) {
  const TempDir dir("admin-missing");
  const std::filesystem::path& root = dir.path;
  const std::string path = (root / "backend.db").string();
  const auto run = [&](std::vector<std::string> args, const std::string& database) {
    testing::ToolRun tool;
    tool.program = BACKEND_ADMIN_PATH;
    tool.args = std::move(args);
    tool.args.insert(tool.args.begin(), {"--database", database});
    tool.env = EnvironmentWith("DATABASE_URL", "");
    tool.cwd = root.string();
    return testing::RunTool(tool);
  };
  const std::vector<std::vector<std::string>> refusing = {
      {"migrate", "status"}, {"migrate", "down"}, {"backfill-shots", "--dry-run"}};
  for (const auto& args : refusing) {
    const Outcome done = run(args, "sqlite:" + path);
    EXPECT_EQ(done.status, 1) << args[0];
    EXPECT_EQ(done.err, "database file " + path + " does not exist\n") << args[0];
    EXPECT_FALSE(std::filesystem::exists(path)) << args[0];
  }
  for (const std::string& database : {std::string(":memory:"), std::string("sqlite:")}) {
    for (auto args : refusing) {
      const Outcome done = run(args, database);
      EXPECT_EQ(done.status, 1) << database << " " << args[0];
      EXPECT_EQ(testing::OutputLines(done.err).size(), 1u) << done.err;
    }
    EXPECT_EQ(run({"migrate", "up"}, database).status, 1) << database;
    EXPECT_TRUE(std::filesystem::is_empty(root)) << database;
  }
  const Outcome up = run({"migrate", "up"}, path);
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_TRUE(std::filesystem::exists(path));
  const Outcome status = run({"migrate", "status"}, path);
  EXPECT_EQ(status.status, 0) << status.err;
}

// Refusals that say what is allowed, and a SQLite file that is not a database, named.
TEST(AdminMessagesTest, RefusalsSayWhatIsAllowed) {
  const TempDir dir("admin-messages");
  const std::filesystem::path& root = dir.path;
  const std::string text_file = (root / "notes.db").string();
  std::ofstream(text_file) << "these are notes, not a database; long enough for a header.....\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"migrate", "down", "0"}, "N: must be a whole number, 1 or more, not \"0\""},
      {{"migrate", "down", "-1"}, "N: must be a whole number, 1 or more, not \"-1\""},
      {{"migrate", "down", "abc"}, "N: must be a whole number, 1 or more, not \"abc\""},
      {{"migrate", "--lock-timeout", "0", "up"},
       "--lock-timeout: must be a whole number of seconds from 1 to 86400 (one day), not \"0\""},
      {{"migrate", "--lock-timeout", "86401", "up"},
       "--lock-timeout: must be a whole number of seconds from 1 to 86400 (one day), not "
       "\"86401\""},
      {{"migrate", "up", "--to", ""}, "--to: needs a migration ID"},
      {{"--database", text_file, "migrate", "status"},
       "open database: sqlite: open " + text_file + ": file is not a database"},
      {{"--database", text_file, "migrate", "up"},
       "open database: sqlite: open " + text_file + ": file is not a database"},
  };
  for (const Case& c : cases) {
    testing::ToolRun run;
    run.program = BACKEND_ADMIN_PATH;
    run.args = c.args;
    run.env = EnvironmentWith("DATABASE_URL", (root / "backend.db").string());
    const Outcome done = testing::RunTool(run);
    EXPECT_EQ(done.status, 1) << c.err;
    EXPECT_EQ(done.err, c.err + "\n");
  }
}

// Connection texts that carry the password "S3cr3t", misspelt or malformed, through every way
// the command can fail before a database is open. Every case ends with status 1 and one line
// that never shows the password, and creates no file. Only loopback addresses: nothing here may
// look a name up.
TEST(AdminCredentialsTest, NoErrorShowsThePassword) {
  struct Case {
    std::vector<std::string> args;
    std::string database_url;
    std::string first_words;  // how the error line begins
  };
  const std::string scheme = "a PostgreSQL URL begins with postgres:// or postgresql://";
  const Case cases[] = {
      {{"--database", "Postgres:S3cr3t@db", "migrate", "up"}, "", scheme},
      {{"--database", "postgresql:/app:S3cr3t@127.0.0.1/app", "migrate", "status"}, "", scheme},
      {{"--database", "jdbc:postgresql://app:S3cr3t@127.0.0.1/app", "migrate", "up"},
       "",
       "unsupported database URL scheme \"jdbc\""},
      {{"migrate", "up"},
       "mysql://app:S3cr3t@127.0.0.1/app",
       "unsupported database URL scheme \"mysql\""},
      {{"backfill-shots"}, "Postgres:S3cr3t@127.0.0.1", scheme},
      // libpq quotes the URI, or the token it cannot decode, in these.
      {{"--database", "postgres://app:S3cr3t@[::1", "migrate", "status"},
       "",
       "open database: postgres: connect: "},
      {{"--database", "postgresql://app:S3%zzcr3t@127.0.0.1:1/app", "migrate", "up"},
       "",
       "open database: postgres: connect: "},
      {{"migrate", "down"},
       "host=127.0.0.1 port=1 password=sec S3cr3t",
       "open database: postgres: connect: "},
      {{"--database", "host=127.0.0.1 port=1 password=S3cr3t connect_timeout=5", "migrate",
        "status"},
       "",
       "open database: postgres: connect: "},
      {{"--database", "Postgres://app:S3cr3t@127.0.0.1:1/app", "backfill-shots"},
       "",
       "open database: postgres: connect: "},
      // Without its scheme's colon: a SQLite path, which stays unopened and unshown.
      {{"--database", "postgres//app:S3cr3t@127.0.0.1/app", "migrate", "status"},
       "",
       "database file postgres//app:***@127.0.0.1/app does not exist"},
      // The parser quotes what it could not place.
      {{"--databse", "postgres://app:S3cr3t@127.0.0.1/app", "migrate", "status"}, "", ""},
      {{"migrate", "status", "Postgres:S3cr3t@127.0.0.1"}, "", ""},
      {{"--database=host=127.0.0.1 password=S3cr3t", "migrate", "status", "extra"}, "", ""},
  };
  const TempDir dir("admin-credentials");
  const std::filesystem::path& cwd = dir.path;
  for (const Case& c : cases) {
    const std::string label =
        fmt::format("{} (DATABASE_URL={})", fmt::join(c.args, " "), c.database_url);
    testing::ToolRun run;
    run.program = BACKEND_ADMIN_PATH;
    run.args = c.args;
    run.env = EnvironmentWith("DATABASE_URL", c.database_url);
    run.cwd = cwd.string();
    run.timeout = std::chrono::seconds(30);
    const Outcome done = testing::RunTool(run);
    EXPECT_EQ(done.status, 1) << label << ": " << done.err;
    EXPECT_EQ(testing::OutputLines(done.err).size(), 1u) << label << ": " << done.err;
    EXPECT_TRUE(done.err.starts_with(c.first_words)) << label << ": " << done.err;
    EXPECT_EQ(done.err.find("S3cr3t"), std::string::npos) << label << ": " << done.err;
    EXPECT_EQ(done.out.find("S3cr3t"), std::string::npos) << label << ": " << done.out;
    EXPECT_TRUE(std::filesystem::is_empty(cwd)) << label << ": a file was created";
  }
}

}  // namespace
}  // namespace dr
