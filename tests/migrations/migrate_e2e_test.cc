// backend-admin migrate through the built programs, on a fresh SQLite file and a fresh
// PostgreSQL database each: the backend's registry from nothing, a second run, status before
// and after, two runs at once; and with test-only registries a refused rollback, a migration
// failing half way, and a run killed with SIGKILL inside a migration.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/testing/schema_dump.h"
#include "backend/schema/base_tables.h"
#include "process/process.h"

namespace dr {
namespace {

struct Outcome {
  bool ok = false;
  std::string error;  // the process layer's reason when not ok ("exit status 1")
  std::string out;
  std::string err;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::size_t countLinesStartingWith(const std::string& text, std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& line : lines(text)) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

class MigrateE2eTest : public db::testing::EngineTest {
 protected:
  std::string database() const {
    return engine() == db::Engine::kSqlite ? "sqlite:" + scratch().target() : scratch().target();
  }

  Outcome run(const std::string& program, std::vector<std::string> args,
              const CancelToken& cancel = CancelToken()) {
    ProcessSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    spec.args.push_back("--database");
    spec.args.push_back(database());
    spec.env = EnvironmentWith("DATABASE_URL", "");
    spec.stdout_mode = OutputMode::kCapture;
    spec.timeout = std::chrono::seconds(120);
    Outcome outcome;
    spec.stderr_sink = [&outcome](std::string_view chunk) { outcome.err.append(chunk); };
    auto result = RunProcess(spec, cancel);
    outcome.ok = result.has_value();
    if (result) outcome.out = result->captured_stdout;
    if (!result) outcome.error = result.error().message;
    return outcome;
  }
  Outcome admin(std::vector<std::string> args) { return run(BACKEND_ADMIN_PATH, std::move(args)); }
  Outcome fixture(const std::string& registry, std::vector<std::string> args) {
    args.insert(args.begin(), registry);
    return run(MIGRATE_FIXTURE_PATH, std::move(args));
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
  ASSERT_TRUE(before.ok) << before.error << ": " << before.err;
  EXPECT_EQ(countLinesStartingWith(before.out, "pending "), registry.size()) << before.out;
  EXPECT_EQ(countLinesStartingWith(before.out, "applied "), 0u);

  Outcome up = admin({"migrate", "up"});
  ASSERT_TRUE(up.ok) << up.error << ": " << up.err;
  EXPECT_EQ(up.out, "");
  // Progress lines; migrations may log lines of their own in between (073 logs its counts).
  std::vector<std::string> applied;
  for (const auto& line : lines(up.err)) {
    if (line.starts_with("applied ")) applied.push_back(line);
  }
  ASSERT_EQ(applied.size(), registry.size()) << up.err;
  for (std::size_t i = 0; i < registry.size(); ++i) {
    const std::string prefix = "applied " + registry[i].ID + " in ";
    EXPECT_TRUE(applied[i].starts_with(prefix) && applied[i].ends_with(" ms")) << applied[i];
  }
  for (const schema::RecordTable* table : schema::BaseTables()) {
    EXPECT_TRUE(hasTable(table->name)) << table->name;
  }
  EXPECT_EQ(appliedCount(), static_cast<std::int64_t>(registry.size()));

  Outcome after = admin({"migrate", "status"});
  ASSERT_TRUE(after.ok) << after.err;
  EXPECT_EQ(countLinesStartingWith(after.out, "applied "), registry.size()) << after.out;
  EXPECT_EQ(countLinesStartingWith(after.out, "pending "), 0u);
  Outcome json = admin({"migrate", "status", "--json"});
  ASSERT_TRUE(json.ok) << json.err;
  EXPECT_TRUE(json.out.starts_with("{\"migrations\":[{\"id\":\"" + registry.front().ID +
                                   "\",\"state\":\"applied\",\"applied_at\":\""))
      << json.out;

  const std::string schema = dump();
  Outcome again = admin({"migrate", "up"});
  ASSERT_TRUE(again.ok) << again.err;
  EXPECT_EQ(again.err, "") << "a second up applies nothing";
  EXPECT_EQ(dump(), schema);
}

TEST_P(MigrateE2eTest, TwoUpsAtOnceBothFinishAndApplyEachMigrationOnce) {
  auto second = std::async(std::launch::async, [&] { return admin({"migrate", "up"}); });
  Outcome first = admin({"migrate", "up"});
  Outcome other = second.get();
  ASSERT_TRUE(first.ok) << first.error << ": " << first.err;
  ASSERT_TRUE(other.ok) << other.error << ": " << other.err;
  const auto& registry = migrations::Registry();
  EXPECT_EQ(
      countLinesStartingWith(first.err, "applied ") + countLinesStartingWith(other.err, "applied "),
      registry.size())
      << first.err << "--\n"
      << other.err;
  EXPECT_EQ(appliedCount(), static_cast<std::int64_t>(registry.size()));
}

TEST_P(MigrateE2eTest, DownOfAMigrationWithoutRollbackRefusesAndChangesNothing) {
  Outcome up = fixture("one_way", {"migrate", "up"});
  ASSERT_TRUE(up.ok) << up.err;
  const std::string before = dump();
  Outcome down = fixture("one_way", {"migrate", "down", "2"});
  EXPECT_FALSE(down.ok);
  EXPECT_EQ(down.error, "exit status 1");
  EXPECT_EQ(down.err, "migration 002_one_way has no rollback\n");
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(hasTable("t_a"));
}

TEST_P(MigrateE2eTest, DownRollsBackTheLatestAndUpAppliesItAgain) {
  ASSERT_TRUE(fixture("fixed", {"migrate", "up"}).ok);
  Outcome down = fixture("fixed", {"migrate", "down"});
  ASSERT_TRUE(down.ok) << down.err;
  EXPECT_TRUE(down.err.starts_with("rolled back 003_c in ")) << down.err;
  EXPECT_FALSE(hasTable("t_c"));
  EXPECT_EQ(appliedCount(), 2);
  Outcome up = fixture("fixed", {"migrate", "up"});
  ASSERT_TRUE(up.ok) << up.err;
  EXPECT_TRUE(up.err.starts_with("applied 003_c in ")) << up.err;
}

TEST_P(MigrateE2eTest, AMigrationFailingHalfWayLeavesNoChangeAndNoRecord) {
  Outcome failed = fixture("failing", {"migrate", "up"});
  EXPECT_FALSE(failed.ok);
  const auto err = lines(failed.err);
  ASSERT_EQ(err.size(), 2u) << failed.err;
  EXPECT_TRUE(err[0].starts_with("applied 001_a in ")) << err[0];
  EXPECT_TRUE(err[1].starts_with("migration 002_half: ")) << err[1];
  EXPECT_TRUE(hasTable("t_a"));
  EXPECT_FALSE(hasTable("t_half")) << "the half-done migration was not rolled back";
  EXPECT_FALSE(hasTable("t_c"));
  EXPECT_EQ(appliedCount("002_half"), 0);

  Outcome fixed = fixture("fixed", {"migrate", "up"});
  ASSERT_TRUE(fixed.ok) << fixed.err;
  EXPECT_EQ(countLinesStartingWith(fixed.err, "applied "), 2u) << fixed.err;
  EXPECT_TRUE(hasTable("t_half") && hasTable("t_c"));
  EXPECT_EQ(appliedCount(), 3);
}

TEST_P(MigrateE2eTest, ARunKilledInsideAMigrationLeavesTheDatabaseAsBeforeIt) {
  const std::filesystem::path marker =
      std::filesystem::temp_directory_path() /
      fmt::format("migrate-stall-{}-{}", ::getpid(), engine() == db::Engine::kSqlite ? "s" : "p");
  std::filesystem::remove(marker);
  const CancelToken kill;
  auto stalled = std::async(std::launch::async, [&] {
    return run(MIGRATE_FIXTURE_PATH, {"stall:" + marker.string(), "migrate", "up"}, kill);
  });
  // The marker appears once the migration has changed the database inside its transaction.
  for (int i = 0; i < 600 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(std::filesystem::exists(marker)) << "the stalling migration never started";
  kill.Cancel();  // RunProcess ends the child with SIGKILL
  Outcome killed = stalled.get();
  std::filesystem::remove(marker);
  EXPECT_FALSE(killed.ok);

  EXPECT_TRUE(hasTable("t_a"));
  EXPECT_FALSE(hasTable("t_stall"));
  EXPECT_EQ(appliedCount("002_stall"), 0);
  EXPECT_EQ(appliedCount(), 1);

  Outcome next = fixture("fixed", {"migrate", "up"});
  ASSERT_TRUE(next.ok) << next.error << ": " << next.err;
  EXPECT_TRUE(hasTable("t_half") && hasTable("t_c"));
}

// Starts the fixture over the "sleep" registry, sends SIGTERM once its migration is inside
// the long statement, and returns the exit status and standard error.
std::pair<int, std::string> terminateWhileSleeping(const std::string& database,
                                                   const std::filesystem::path& marker) {
  int err[2];
  if (::pipe(err) != 0) return {-1, "pipe failed"};
  const std::string registry = "sleep:" + marker.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[0]);
    ::close(err[1]);
    ::execl(MIGRATE_FIXTURE_PATH, MIGRATE_FIXTURE_PATH, registry.c_str(), "migrate", "up",
            "--database", database.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err[1]);
  for (int i = 0; i < 600 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The marker is written just before the statement starts; give it a moment to be running.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGTERM);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 400 && done == 0; ++i) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) {  // it ignored the signal: fail the test without hanging it
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(err[0]);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

TEST_P(MigrateE2eTest, SigtermStopsTheRunningStatementAndRollsItsMigrationBack) {
  const std::filesystem::path marker =
      std::filesystem::temp_directory_path() /
      fmt::format("migrate-sleep-{}-{}", ::getpid(), engine() == db::Engine::kSqlite ? "s" : "p");
  std::filesystem::remove(marker);
  auto [status, err] = terminateWhileSleeping(database(), marker);
  const bool started = std::filesystem::exists(marker);
  std::filesystem::remove(marker);
  ASSERT_TRUE(started) << "the sleeping migration never started: " << err;
  EXPECT_EQ(status, 1) << err;
  const auto err_lines = lines(err);
  ASSERT_FALSE(err_lines.empty());
  EXPECT_EQ(err_lines.back(), "migration 002_sleep: context canceled") << err;
  EXPECT_TRUE(hasTable("t_a"));
  EXPECT_FALSE(hasTable("t_sleep"));
  EXPECT_EQ(appliedCount(), 1);
}

TEST_P(MigrateE2eTest, TheConnectionStringNeverAppearsInOutput) {
  if (engine() != db::Engine::kPostgres) GTEST_SKIP() << "a password belongs to PostgreSQL";
  const std::string secret = "pw-Zq81-secret";
  // The test server trusts local connections, so the password is carried but never checked.
  ProcessSpec spec;
  spec.program = BACKEND_ADMIN_PATH;
  spec.args = {"migrate", "status"};
  spec.env = EnvironmentWith("DATABASE_URL", scratch().target() + " password=" + secret);
  spec.stdout_mode = OutputMode::kCapture;
  std::string err;
  spec.stderr_sink = [&err](std::string_view chunk) { err.append(chunk); };
  auto ok = RunProcess(spec, CancelToken());
  ASSERT_TRUE(ok) << err;
  EXPECT_EQ(ok->captured_stdout.find(secret), std::string::npos);

  spec.env =
      EnvironmentWith("DATABASE_URL", "host=/nonexistent-socket-dir dbname=x password=" + secret);
  err.clear();
  auto failed = RunProcess(spec, CancelToken());
  ASSERT_FALSE(failed);
  EXPECT_EQ(lines(err).size(), 1u) << err;
  EXPECT_TRUE(err.starts_with("open database: ")) << err;
  EXPECT_EQ(err.find(secret), std::string::npos) << err;
}

DR_INSTANTIATE_ENGINE_TESTS(MigrateE2eTest);

}  // namespace
}  // namespace dr
