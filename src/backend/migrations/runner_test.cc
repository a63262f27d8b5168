/*
 * Drives Up, Down and ListStatus with small registries against a real database, and checks the
 * returned steps, the recorded IDs, the tables and the error texts. The helper migrations succeed,
 * fail in their body or fail at commit, which decides where a step breaks. The fixture reduces
 * results to lists of IDs, so that a comparison covers the order too. A second registry used on
 * the same database plays the part of another build.
 */
#include "backend/migrations/runner.h"

#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/internal/run_lock.h"
#include "backend/migrations/testing/schema_dump.h"

namespace dr::migrations {
namespace {

// A migration that creates table `name` and a rollback that drops it.
Migration createTable(std::string id, std::string name) {
  // Both lambdas hold their own copy of the name, because the migration outlives this call. The IF
  // clauses matter where a test drops the records but keeps the tables: the migration then runs
  // again on a table that exists.
  return Migration{
      .ID = id,
      .Migrate = [name](const db::Handle& db) -> Status {
        auto done = db.Exec("CREATE TABLE IF NOT EXISTS " + name + " (id TEXT PRIMARY KEY)");
        if (!done) return Fail(done.error());
        return {};
      },
      .Rollback = [name](const db::Handle& db) -> Status {
        auto done = db.Exec("DROP TABLE IF EXISTS " + name);
        if (!done) return Fail(done.error());
        return {};
      },
  };
}

// Creates its table, then runs a statement that fails.
Migration failingHalfWay(std::string id) {
  // The first two statements succeed, so the transaction has a table and a row to undo when the
  // third fails. The empty Rollback tests false, which Down reads as having no rollback.
  return Migration{
      .ID = id,
      .Migrate = [](const db::Handle& db) -> Status {
        if (auto done = db.Exec("CREATE TABLE half_done (id TEXT)"); !done)
          return Fail(done.error());
        if (auto done = db.Exec("INSERT INTO half_done (id) VALUES ('x')"); !done) {
          return Fail(done.error());
        }
        if (auto done = db.Exec("INSERT INTO no_such_table (id) VALUES ('x')"); !done) {
          return Fail(done.error());
        }
        return {};
      },
      .Rollback = {},
  };
}

// Inserts a row that breaks a deferred foreign key, so that its transaction fails at COMMIT.
Status breakDeferredKey(const db::Handle& db) {
  // The deferred key moves the check from the INSERT to COMMIT. The body therefore reports
  // success, and runStep itself has to put the migration's ID on the error.
  for (const char* sql :
       {"CREATE TABLE IF NOT EXISTS parents (id TEXT PRIMARY KEY)",
        "CREATE TABLE IF NOT EXISTS children (id TEXT PRIMARY KEY, parent_id TEXT REFERENCES "
        "parents (id) DEFERRABLE INITIALLY DEFERRED)",
        "INSERT INTO children (id, parent_id) VALUES ('c', 'missing')"}) {
    if (auto done = db.Exec(sql); !done) return Fail(done.error());
  }
  return {};
}

// Access to the runner for both engines; a failure inside a helper is reported there and the test
// goes on with an empty result.
class RunnerTest : public db::testing::EngineTest {
 protected:
  std::vector<std::string> appliedIds(std::span<const Migration> registry) {
    auto entries = ListStatus(db(), registry);
    EXPECT_TRUE(entries) << entries.error().message;
    std::vector<std::string> ids;
    for (const auto& entry : entries.value_or(std::vector<MigrationStatus>{})) {
      // An unknown entry has a record as well, so everything that is not pending counts as
      // applied. Unknown ones come last, after the registry's own order.
      if (entry.state != MigrationState::kPending) ids.push_back(entry.id);
    }
    return ids;
  }
  std::vector<std::string> upIds(std::span<const Migration> registry,
                                 std::optional<std::string_view> to = std::nullopt) {
    auto steps = Up(db(), registry, to, RunOptions{});
    EXPECT_TRUE(steps) << steps.error().message;
    std::vector<std::string> ids;
    for (const auto& step : steps.value_or(std::vector<Step>{})) ids.push_back(step.id);
    return ids;
  }
  // A lookup that fails reads as a missing table.
  bool hasTable(std::string_view name) { return db().HasTable(name).value_or(false); }
};

TEST_P(RunnerTest, UpAppliesPendingInRegistryOrderAndAnEntryAddedLater) {
  // The position in the registry decides, not the number in the ID: 002_b stands first, so a run
  // up to 002_b leaves 001_a pending for the next one.
  const std::vector<Migration> first = {createTable("002_b", "t_b"), createTable("001_a", "t_a")};
  EXPECT_EQ(upIds(first, "002_b"), (std::vector<std::string>{"002_b"}));
  EXPECT_EQ(upIds(first), (std::vector<std::string>{"001_a"}));
  EXPECT_TRUE(upIds(first).empty());

  // A later build registers a migration between applied ones: it is applied too.
  const std::vector<Migration> later = {createTable("002_b", "t_b"), createTable("003_c", "t_c"),
                                        createTable("001_a", "t_a")};
  // The search for pending entries starts from the front at each step: it passes 002_b, which is
  // recorded, picks 003_c, and then finds 001_a recorded too.
  EXPECT_EQ(upIds(later), (std::vector<std::string>{"003_c"}));
  EXPECT_TRUE(hasTable("t_c"));
  // The base schema is synchronised before the first migration.
  EXPECT_TRUE(hasTable("characters"));

  // The target ID is checked before the lock is taken, so this call ends without touching the
  // database.
  auto unknown = Up(db(), later, "999_none", RunOptions{});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "unknown migration 999_none");
}

TEST_P(RunnerTest, FailingMigrationLeavesNeitherChangesNorRecordAndKeepsEarlierOnes) {
  std::vector<Migration> registry = {createTable("001_a", "t_a"), failingHalfWay("002_half"),
                                     createTable("003_c", "t_c")};
  auto steps = Up(db(), registry, std::nullopt, RunOptions{});
  ASSERT_FALSE(steps);
  // What follows the prefix is the engine's own text, which differs between SQLite and PostgreSQL.
  EXPECT_TRUE(steps.error().message.starts_with("migration 002_half: ")) << steps.error().message;
  EXPECT_TRUE(hasTable("t_a"));
  // Both engines run CREATE TABLE inside the transaction, so undoing it removes the table along
  // with its row.
  EXPECT_FALSE(hasTable("half_done"));
  EXPECT_FALSE(hasTable("t_c"));
  EXPECT_EQ(appliedIds(registry), (std::vector<std::string>{"001_a"}));

  // Once fixed, the next run applies it and the rest.
  registry[1] = createTable("002_half", "half_done");
  // 001_a has its record and is skipped; the replaced entry is still pending because its failed
  // attempt left no record.
  EXPECT_EQ(upIds(registry), (std::vector<std::string>{"002_half", "003_c"}));
}

// Wherever a step fails, in the migration's body or in its transaction's own commit, and also
// when the token fires while it runs, the error names the migration; nothing of it stays.
TEST_P(RunnerTest, EveryFailureOfAStepNamesItsMigration) {
  // One token serves all the cases, and the copy captured below must fire the one given to the
  // run's handle. The cancelling case stands last, since a case after it would start with a token
  // already fired.
  const CancelToken cancel;
  struct Case {
    Migration second;
    bool down;            // the failure is in the rollback
    std::string message;  // exact, or the beginning when it ends with ": "
  };
  Migration commit_fails = createTable("002_deferred", "t_deferred");
  commit_fails.Migrate = breakDeferredKey;
  // Here Up succeeds and the record is written; the commit that fails is the one in Down.
  Migration rollback_commit_fails = createTable("002_undo", "t_undo");
  rollback_commit_fails.Rollback = breakDeferredKey;
  Migration cancelled = createTable("002_cancel", "t_cancel");
  // The capture copies the table-creating function before the assignment replaces it. That
  // function then runs with the token fired, and CauseText turns its bare kCancelled into
  // "interrupted".
  cancelled.Migrate = [cancel, create = cancelled.Migrate](const db::Handle& db) {
    cancel.Cancel();  // the signal arrives while the migration runs
    return create(db);
  };
  const Case cases[] = {
      {failingHalfWay("002_half"), false, "migration 002_half: "},
      {commit_fails, false, "migration 002_deferred: "},
      {rollback_commit_fails, true, "migration 002_undo: "},
      {cancelled, false, "migration 002_cancel: interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second.ID);
    // Makes the entries pending again for this case. Without it the record of 002_undo, kept by
    // its failed rollback, would make Up refuse the next registry, which does not know that ID.
    ASSERT_TRUE(db().Exec("DROP TABLE IF EXISTS schema_migrations"));
    const std::vector<Migration> registry = {createTable("001_a", "t_a"), c.second};
    const db::Handle run = db().WithCancel(cancel);
    auto done = Up(run, registry, std::nullopt, RunOptions{});
    if (c.down) {
      // The rollback case needs a successful Up first, so that there is a migration to undo;
      // Down's result then replaces it for the checks below.
      ASSERT_TRUE(done) << done.error().message;
      done = Down(run, registry, 1, RunOptions{});
    }
    ASSERT_FALSE(done);
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(done.error().message.starts_with(c.message)) << done.error().message;
    } else {
      EXPECT_EQ(done.error().message, c.message);
    }
    // A failed rollback keeps its record, leaving 001_a and the second entry; a failed migration
    // leaves 001_a alone.
    EXPECT_EQ(appliedIds(registry).size(), c.down ? 2u : 1u);
    // The tables of breakDeferredKey were created in the transaction that failed to commit, so
    // they go with it.
    EXPECT_FALSE(hasTable("children"));
  }
}

TEST_P(RunnerTest, AnInterruptBeforeTheFirstMigrationSaysSo) {
  const CancelToken cancel;
  cancel.Cancel();
  // With the token already fired, the run ends before it has chosen a migration, so runError gives
  // the bare word without an ID.
  auto done = Up(db().WithCancel(cancel), std::vector<Migration>{createTable("001_a", "t_a")},
                 std::nullopt, RunOptions{});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "interrupted");
  // Wrapping changes the message but keeps the error's identity, so a caller can still tell an
  // interrupt from a failure.
  EXPECT_TRUE(Is(done.error(), kCancelled));
}

TEST_P(RunnerTest, DownRollsBackLatestFirstAndRefusesWithoutRollbackBeforeChangingAnything) {
  Migration one_way = createTable("002_one_way", "t_one_way");
  // An empty function is how a migration declares that it cannot be undone.
  one_way.Rollback = {};
  const std::vector<Migration> registry = {createTable("001_a", "t_a"), one_way,
                                           createTable("003_c", "t_c")};
  ASSERT_EQ(upIds(registry).size(), 3u);

  // A count of 2 covers 003_c, which could be undone, and 002_one_way, which cannot. The first
  // step checks both before it runs a rollback, which is why t_c survives.
  auto refused = Down(db(), registry, 2, RunOptions{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "migration 002_one_way has no rollback");
  EXPECT_TRUE(hasTable("t_c"));
  EXPECT_EQ(appliedIds(registry).size(), 3u);

  // With a count of 1 the check ends at 003_c and does not reach 002_one_way.
  auto down = Down(db(), registry, 1, RunOptions{});
  ASSERT_TRUE(down) << down.error().message;
  ASSERT_EQ(down->size(), 1u);
  EXPECT_EQ((*down)[0].id, "003_c");
  EXPECT_FALSE(hasTable("t_c"));
  EXPECT_EQ(appliedIds(registry), (std::vector<std::string>{"001_a", "002_one_way"}));
}

TEST_P(RunnerTest, DownOfMoreThanAppliedRollsBackWhatThereIs) {
  const std::vector<Migration> registry = {createTable("001_a", "t_a"),
                                           createTable("002_b", "t_b")};
  ASSERT_EQ(upIds(registry).size(), 2u);
  // The run ends when the records are used up, after two of the five steps asked for. The check in
  // the first step is bounded by the number of records as well.
  auto down = Down(db(), registry, 5, RunOptions{});
  ASSERT_TRUE(down) << down.error().message;
  ASSERT_EQ(down->size(), 2u);
  EXPECT_EQ((*down)[0].id, "002_b");
  EXPECT_EQ((*down)[1].id, "001_a");
  EXPECT_TRUE(appliedIds(registry).empty());
}

TEST_P(RunnerTest, StatusListsAppliedPendingAndUnknown) {
  const std::vector<Migration> old_build = {createTable("001_a", "t_a"),
                                            createTable("002_gone", "t_gone")};
  ASSERT_EQ(upIds(old_build).size(), 2u);
  // This registry lacks 002_gone and adds 003_new, so that the three entries show the three
  // states.
  const std::vector<Migration> registry = {createTable("001_a", "t_a"),
                                           createTable("003_new", "t_new")};
  auto entries = ListStatus(db(), registry);
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].id, "001_a");
  EXPECT_EQ((*entries)[0].state, MigrationState::kApplied);
  EXPECT_TRUE((*entries)[0].applied_at.has_value());
  EXPECT_EQ((*entries)[1].id, "003_new");
  EXPECT_EQ((*entries)[1].state, MigrationState::kPending);
  EXPECT_FALSE((*entries)[1].applied_at.has_value());
  EXPECT_EQ((*entries)[2].id, "002_gone");
  EXPECT_EQ((*entries)[2].state, MigrationState::kUnknown);

  const std::string json = FormatStatusJson(*entries);
  // The time differs from run to run, so the comparison ends at its opening quote; the pending
  // entry below has fixed nulls and is compared whole.
  EXPECT_TRUE(
      json.starts_with("{\"migrations\":[{\"id\":\"001_a\",\"state\":\"applied\","
                       "\"applied_at\":\""))
      << json;
  EXPECT_NE(json.find("{\"id\":\"003_new\",\"state\":\"pending\",\"applied_at\":null,"
                      "\"duration_ms\":null}"),
            std::string::npos)
      << json;
  // Down refuses an applied migration this build does not know.
  auto down = Down(db(), registry, 1, RunOptions{});
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message, "migration 002_gone is not in this build");
}

TEST_P(RunnerTest, UpRefusesADatabaseWithMigrationsItDoesNotKnowUnlessTold) {
  const std::vector<Migration> newer = {createTable("001_a", "t_a"), createTable("002_b", "t_b"),
                                        createTable("003_c", "t_c")};
  ASSERT_EQ(upIds(newer).size(), 3u);
  // A build without 003_c, with an entry of its own.
  const std::vector<Migration> older = {createTable("001_a", "t_a"), createTable("002_b", "t_b"),
                                        createTable("004_d", "t_d")};
  // Taken after the first run, so the comparison below shows whether the refused one altered the
  // schema.
  const std::string before = testing::DumpSchema(db()).value_or("");

  auto refused = Up(db(), older, std::nullopt, RunOptions{});
  ASSERT_FALSE(refused);
  // The identity is what code can test for; the message separately lists the IDs concerned.
  EXPECT_TRUE(Is(refused.error(), kUnknownApplied));
  EXPECT_EQ(refused.error().message,
            "the database holds migrations this build does not know: 003_c");
  EXPECT_EQ(testing::DumpSchema(db()).value_or(""), before);

  RunOptions go_on;
  go_on.ignore_unknown = true;
  auto applied = Up(db(), older, std::nullopt, go_on);
  ASSERT_TRUE(applied) << applied.error().message;
  // 001_a and 002_b are already recorded and 003_c is not in this registry, which leaves 004_d as
  // the one step.
  ASSERT_EQ(applied->size(), 1u);
  EXPECT_EQ((*applied)[0].id, "004_d");
}

TEST_P(RunnerTest, StatusOfAFreshDatabaseChangesNothing) {
  const std::vector<Migration> registry = {createTable("001_a", "t_a")};
  auto before = testing::DumpSchema(db());
  ASSERT_TRUE(before);
  // No run has created schema_migrations here, so ListStatus has to manage without the table and
  // without adding it.
  auto entries = ListStatus(db(), registry);
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].state, MigrationState::kPending);
  EXPECT_EQ(testing::DumpSchema(db()).value_or(""), *before);
}

TEST_P(RunnerTest, ASecondRunWaitsForTheLockOnlyUpToTheLockTimeout) {
  const std::vector<Migration> registry = {createTable("001_a", "t_a")};
  // Blocking needs a second connection: a PostgreSQL session that holds an advisory lock is
  // granted it again at once.
  auto other = db::Handle::Open(engine(), scratch().target());
  ASSERT_TRUE(other) << other.error().message;
  RunOptions short_wait;
  short_wait.lock_timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  // A default expected holds an empty vector and counts as success, so the check for failure below
  // also proves that Up ran and set it.
  std::expected<std::vector<Step>, Error> blocked;
  if (db().IsSqlite()) {
    // Another writer holds the database: the run's BEGIN IMMEDIATE waits, then gives up.
    Status held = other->WriteTransaction([&](const db::Handle&) -> Status {
      // The other connection's write transaction stays open while this body runs, so Up cannot
      // begin its own in prepare. lockedWrite turns the busy error into the lock message.
      // Returning success lets the other transaction end normally.
      blocked = Up(db(), registry, std::nullopt, short_wait);
      return {};
    });
    ASSERT_TRUE(held) << held.error().message;
  } else {
    // Held until the end of this block, where the destructor unlocks it; the last Up of the test
    // depends on that.
    auto lock = internal::RunLock::Acquire(*other, std::chrono::seconds(1));
    ASSERT_TRUE(lock) << lock.error().message;
    blocked = Up(db(), registry, std::nullopt, short_wait);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "another migration run holds the lock");
  // The bound lies 50 ms below the 300 ms timeout, so a wait that ends slightly early still
  // passes.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_FALSE(hasTable("t_a"));
  // Once the other run is gone, the lock is free.
  EXPECT_EQ(upIds(registry), (std::vector<std::string>{"001_a"}));
}

// TEST_P bodies run only for instantiated parameters, so the suite needs this line to run at all.
DR_INSTANTIATE_ENGINE_TESTS(RunnerTest);

}  // namespace
}  // namespace dr::migrations
