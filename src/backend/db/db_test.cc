/*
 * Exercises the database handle against real databases: the parameterised cases run on the engine
 * their fixture supplies, and the plain tests at the end cover opening and its errors. Each
 * parameterised case starts with an empty `items` table, writes through the shared helpers and
 * reads back what the engine stored. Handles bound to a token share the fixture's connection,
 * while cases that need a second connection open the scratch target again. Cases with threads join
 * them before any assertion that can return early.
 */
#include "backend/db/db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include "backend/db/placeholders.h"
#include "backend/db/testing/engine_fixture.h"

namespace dr::db {
namespace {

using testing::EngineTest;

// Column types that hold each value kind on each engine.
std::string kindsTable(Engine engine) {
  // SQLite has no storage class for booleans or times, so the declared names BOOLEAN and TIMESTAMP
  // are the schema's only hint of the kind that was stored.
  if (engine == Engine::kSqlite) {
    return "CREATE TABLE kinds (id INTEGER PRIMARY KEY, v_bytes BLOB, v_text TEXT, "
           "v_int INTEGER, v_double REAL, v_bool BOOLEAN, v_time TIMESTAMP)";
  }
  // BIGINT and not INTEGER, which has 32 bits on PostgreSQL, because the cases store both 64-bit
  // limits.
  return "CREATE TABLE kinds (id BIGINT PRIMARY KEY, v_bytes BYTEA, v_text TEXT, v_int BIGINT, "
         "v_double DOUBLE PRECISION, v_bool BOOLEAN, v_time TIMESTAMPTZ)";
}

// Takes Unix milliseconds: 1714557600123 is 2024-05-01 10:00:00.123 UTC.
Timestamp at(std::int64_t unix_ms) {
  return Timestamp{std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::milliseconds(unix_ms)),
                   0};
}

// The table is created without IF NOT EXISTS, so every case depends on getting a database of its
// own.
class DbTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // looked for here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().Exec("CREATE TABLE items (id TEXT PRIMARY KEY, name TEXT, n INTEGER)"));
  }

  bool IsSqliteEngine() const { return engine() == Engine::kSqlite; }

  // Returns -1 when the query fails, a number count(*) cannot give, so the caller's comparison
  // fails as well. The table name is joined into the text because placeholders bind values only.
  std::int64_t count(std::string_view table = "items") {
    auto rows = db().Query("SELECT count(*) AS n FROM " + std::string(table));
    // The streamed part is evaluated only when the check fails, so error() is not touched on a
    // successful result. The other checks here rely on the same rule.
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? std::get<std::int64_t>(*rows->Get(0, "n")) : -1;
  }

  // Returns the failure and asserts nothing, so that a transaction body can pass it on and cause
  // the rollback. Inserting the same id twice breaks the primary key.
  [[nodiscard]] Status insertItem(const Handle& h, std::string id) {
    auto done = h.Exec("INSERT INTO items (id, name, n) VALUES (?, ?, ?)",
                       {id, std::string("name"), std::int64_t{1}});
    if (!done) return Fail(done.error());
    return {};
  }
};

TEST_P(DbTest, NamesItsDialect) {
  EXPECT_EQ(db().Dialect(), engine() == Engine::kSqlite ? "sqlite" : "postgres");
  EXPECT_EQ(db().IsSqlite(), engine() == Engine::kSqlite);
  EXPECT_EQ(db().IsPostgres(), engine() == Engine::kPostgres);
}

TEST_P(DbTest, EveryValueKindRoundTrips) {
  ASSERT_TRUE(db().Exec(kindsTable(engine())));
  struct Case {
    const char* column;
    ColumnValue value;
  };
  // The bytes contain a NUL, so their length of 11 is given explicitly; without it the string
  // would end before its first byte. The integers are both ends of the 64-bit range.
  const Case cases[] = {
      {"v_bytes", ColumnBytes{std::string("\0\xff\x01 bytes\\x", 11)}},
      {"v_text", std::string("text with 'quotes', \"doubles\", ? and ünïcode")},
      {"v_int", std::numeric_limits<std::int64_t>::max()},
      {"v_int", std::numeric_limits<std::int64_t>::min()},
      {"v_double", 0.1},
      {"v_double", -1e300},
      {"v_bool", true},
      {"v_bool", false},
      {"v_time", at(1714557600123)},
      {"v_text", ColumnNull{}},
  };
  // Each value gets a row of its own in which only the tested column is set, so that one column
  // can appear in several cases.
  std::int64_t id = 0;
  for (const auto& c : cases) {
    ++id;
    const std::string column = c.column;
    auto inserted =
        db().Exec("INSERT INTO kinds (id, " + column + ") VALUES (?, ?)", {id, c.value});
    ASSERT_TRUE(inserted) << column << ": " << inserted.error().message;
    auto rows = db().Query("SELECT " + column + " FROM kinds WHERE id = ?", {id});
    ASSERT_TRUE(rows) << column << ": " << rows.error().message;
    ASSERT_EQ(rows->size(), 1u);
    // Compares the kind as well as the content: an integer 1 that came back for `true` would not
    // be equal.
    EXPECT_EQ(rows->values[0][0], c.value)
        << column << " came back as " << ColumnTypeName(rows->values[0][0]);
  }
}

TEST_P(DbTest, PlaceholderListsMatchTheirArguments) {
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(insertItem(db(), id));
  struct Case {
    Args ids;
    std::size_t want;
  };
  // Three placeholders match two rows because "zz" does not exist. The empty list must still give
  // valid SQL that matches nothing, although PostgreSQL rejects a bare `IN ()`.
  const Case cases[] = {
      {{std::string("a"), std::string("c"), std::string("zz")}, 2},
      {{}, 0},
  };
  for (const auto& c : cases) {
    auto rows = db().Query("SELECT id FROM items WHERE id IN " + PlaceholderList(c.ids.size()),
                           c.ids);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(rows->size(), c.want);
  }
}

TEST_P(DbTest, ExecCountsChangedRows) {
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(insertItem(db(), id));
  auto changed = db().Exec("UPDATE items SET n = ? WHERE id <> ?", {std::int64_t{5}, std::string("a")});
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(*changed, 2);
  // An update that matches no row succeeds with 0; it is not an error.
  auto none = db().Exec("UPDATE items SET n = 1 WHERE id = ?", {std::string("zzz")});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
}

TEST_P(DbTest, QueryReturnsNamedColumnsInOrder) {
  // Inserted in reverse, so that the order checked below comes from ORDER BY and not from
  // insertion.
  ASSERT_TRUE(insertItem(db(), "b"));
  ASSERT_TRUE(insertItem(db(), "a"));
  auto rows = db().Query("SELECT id, n FROM items ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows->columns, (std::vector<std::string>{"id", "n"}));
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(*rows->Get(0, "id"), ColumnValue(std::string("a")));
  EXPECT_EQ(*rows->Get(1, "n"), ColumnValue(std::int64_t{1}));
  // Both misses give nullptr: an unknown column, and row 2 of a result whose last row is 1.
  EXPECT_EQ(rows->Get(0, "missing"), nullptr);
  EXPECT_EQ(rows->Get(2, "id"), nullptr);
}

TEST_P(DbTest, BoundTextNeverBecomesSql) {
  // Pasted into a quoted literal, this text would close the INSERT and drop the table; bound as a
  // value it must come back unchanged.
  const std::string hostile = "x'); DROP TABLE items; --";
  ASSERT_TRUE(insertItem(db(), hostile));
  auto rows = db().Query("SELECT id FROM items WHERE id = ?", {hostile});
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(*rows->Get(0, "id"), ColumnValue(hostile));
}

TEST_P(DbTest, RejectsWrongArgumentCountAndSeveralStatements) {
  auto few = db().Exec("INSERT INTO items (id, name) VALUES (?, ?)", {std::string("a")});
  ASSERT_FALSE(few);
  EXPECT_EQ(few.error().message, "db: statement has 2 placeholders, 1 arguments given");
  auto two = db().Exec("DELETE FROM items; DROP TABLE items");
  EXPECT_FALSE(two);
  // This query works only while `items` exists, so it also shows that the DROP did not run.
  EXPECT_EQ(count(), 0);
}

TEST_P(DbTest, ErrorsAreOneLine) {
  auto bad = db().Query("SELECT nope FROM items");
  ASSERT_FALSE(bad);
  // PostgreSQL's own message for this error has several lines, with the statement and a caret
  // below it; the layer must give one line that still names the column.
  EXPECT_EQ(bad.error().message.find('\n'), std::string::npos) << bad.error().message;
  EXPECT_NE(bad.error().message.find("nope"), std::string::npos) << bad.error().message;
}

TEST_P(DbTest, InsertFollowsItsConflictRule) {
  // Uses the key "k" and n = 7 each time, so every insert after the first collides and only the
  // name and the rule differ.
  const auto item = [](std::string name, std::optional<OnConflict> rule) {
    return InsertStatement{.table = "items",
                           .columns = {"id", "name", "n"},
                           .values = {std::string("k"), std::move(name), std::int64_t{7}},
                           .on_conflict = std::move(rule)};
  };
  ASSERT_TRUE(db().Insert(item("first", std::nullopt)));

  auto plain = db().Insert(item("second", std::nullopt));
  ASSERT_FALSE(plain);
  EXPECT_TRUE(Is(plain.error(), kUniqueViolation)) << plain.error().message;

  // An empty `update` list leaves the stored row alone, which counts as 0 rows written.
  auto skipped = db().Insert(item("second", OnConflict{.columns = {"id"}, .update = {}}));
  ASSERT_TRUE(skipped) << skipped.error().message;
  EXPECT_EQ(*skipped, 0);
  // The same holds when the rule names no conflict columns either.
  auto anyRule = db().Insert(item("second", OnConflict{}));
  ASSERT_TRUE(anyRule) << anyRule.error().message;
  EXPECT_EQ(*anyRule, 0);

  // Only `name` is listed for update; the row is changed in place, so it counts as 1 written while
  // the table still has one row.
  auto updated = db().Insert(item("third", OnConflict{.columns = {"id"}, .update = {"name"}}));
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(*updated, 1);
  auto rows = db().Query("SELECT name, n FROM items WHERE id = 'k'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows->Get(0, "name"), ColumnValue(std::string("third")));
  EXPECT_EQ(count(), 1);
}

TEST_P(DbTest, ReservedWordsWorkAsColumns) {
  ASSERT_TRUE(db().Exec("CREATE TABLE pages (id TEXT PRIMARY KEY, \"order\" INTEGER)"));
  // `order` is an SQL keyword, so this passes only if the name is quoted both in the column list
  // and in the update part of the conflict rule.
  auto done = db().Insert({.table = "pages",
                           .columns = {"id", "order"},
                           .values = {std::string("p"), std::int64_t{3}},
                           .on_conflict = OnConflict{.columns = {"id"}, .update = {"order"}}});
  ASSERT_TRUE(done) << done.error().message;
}

TEST_P(DbTest, TransactionCommitsOrRollsBack) {
  ASSERT_TRUE(db().Transaction([&](const Handle& tx) { return insertItem(tx, "kept"); }));
  // Has a kind and a message of its own, so the checks below can tell that the body's error came
  // back unchanged.
  const Error marker{"dry run rollback", "test.marker"};
  Status failed = db().Transaction([&](const Handle& tx) -> Status {
    // The insert has to succeed first, or there would be nothing for the rollback to undo.
    if (auto st = insertItem(tx, "dropped"); !st) return st;
    return Fail(marker);
  });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(Is(failed.error(), marker));
  EXPECT_EQ(failed.error().message, "dry run rollback");
  auto rows = db().Query("SELECT id FROM items");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(*rows->Get(0, "id"), ColumnValue(std::string("kept")));
}

TEST_P(DbTest, NestedTransactionsAreSavepoints) {
  Status outer = db().Transaction([&](const Handle& tx) -> Status {
    if (auto st = insertItem(tx, "outer"); !st) return st;
    // The first insert succeeds and the repeated id fails, so the savepoint must take back the row
    // "inner" as well.
    Status inner = tx.Transaction([&](const Handle& inner_tx) -> Status {
      if (auto st = insertItem(inner_tx, "inner"); !st) return st;
      // A failing statement: PostgreSQL aborts up to the savepoint, not the whole transaction.
      return insertItem(inner_tx, "inner");
    });
    EXPECT_FALSE(inner);
    // Opens a second savepoint after the failed one, which shows that the outer transaction is
    // still usable.
    if (auto st = tx.Transaction([&](const Handle& t) { return insertItem(t, "second"); }); !st) {
      return st;
    }
    return insertItem(tx, "after");
  });
  ASSERT_TRUE(outer) << outer.error().message;
  auto rows = db().Query("SELECT id FROM items ORDER BY id");
  ASSERT_TRUE(rows);
  std::vector<ColumnValue> ids;
  for (const auto& row : rows->values) ids.push_back(row[0]);
  // "inner" is absent although its first insert succeeded; the rows around that savepoint were
  // committed with the outer transaction.
  EXPECT_EQ(ids, (std::vector<ColumnValue>{std::string("after"), std::string("outer"),
                                           std::string("second")}));
}

TEST_P(DbTest, CancelledTokenFailsRemainingStatements) {
  CancelToken cancel;
  // Shares the connection with db(), but only this handle carries the token.
  const Handle bound = db().WithCancel(cancel);
  Status run = bound.Transaction([&](const Handle& tx) -> Status {
    if (auto st = insertItem(tx, "before"); !st) return st;
    cancel.Cancel();
    auto after = insertItem(tx, "after");
    EXPECT_FALSE(after);
    if (!after) {
      EXPECT_TRUE(Is(after.error(), kCancelled));
    }
    // The body reports success although the token has fired, so the rollback must come from the
    // transaction's own check at its end.
    return {};
  });
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "context canceled");
  // A fired token stays fired: the bound handle refuses statements outside the transaction too.
  auto later = bound.Exec("DELETE FROM items");
  ASSERT_FALSE(later);
  EXPECT_TRUE(Is(later.error(), kCancelled));
  // The uncancelled handle still works, and saw nothing of the rolled-back transaction.
  EXPECT_EQ(count(), 0);
}

TEST_P(DbTest, CancellingInterruptsARunningStatement) {
  // Runs until interrupted; if the token fires before it starts, the check before the
  // statement fails it the same way.
  const char* endless = engine() == Engine::kSqlite
                            ? "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                              "SELECT count(*) FROM c"
                            : "SELECT pg_sleep(600)";
  CancelToken cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Cancel();
  });
  auto rows = db().WithCancel(cancel).Query(endless);
  // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
  // that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(rows);
  EXPECT_TRUE(Is(rows.error(), kCancelled)) << rows.error().message;
  // The interrupt must end that one statement only and leave the shared connection usable.
  auto after = db().Query("SELECT 1 AS one");
  ASSERT_TRUE(after) << after.error().message;
}

TEST_P(DbTest, ThreadsShareAHandle) {
  constexpr int kPerThread = 20;
  // Each insert is a transaction of its own on the one shared connection. The prefixes keep the
  // ids apart, a0 to a19 and b0 to b19, so 40 rows are expected; transactions of two threads that
  // mixed would show up as nested or failed ones.
  auto work = [&](std::string prefix) {
    for (int i = 0; i < kPerThread; ++i) {
      Status st = db().Transaction([&](const Handle& tx) {
        return insertItem(tx, prefix + std::to_string(i));
      });
      EXPECT_TRUE(st) << st.error().message;
    }
  };
  std::thread first(work, "a");
  std::thread second(work, "b");
  first.join();
  second.join();
  EXPECT_EQ(count(), 2 * kPerThread);
}

TEST_P(DbTest, ReconnectsAfterTheServerDropsTheConnection) {
  if (engine() != Engine::kPostgres) GTEST_SKIP() << "only a server drops connections";
  ASSERT_TRUE(insertItem(db(), "a"));
  // The session ends its own server process, so the connection is lost in the middle of the
  // transaction.
  Status inTx = db().Transaction([&](const Handle& tx) -> Status {
    (void)tx.Query("SELECT pg_terminate_backend(pg_backend_pid())");
    return insertItem(tx, "lost");  // must not run on a new connection outside the transaction
  });
  EXPECT_FALSE(inTx);
  (void)db().Query("SELECT pg_terminate_backend(pg_backend_pid())");
  // Outside a transaction this statement may open the connection again. It finds only "a", since
  // "lost" was never committed.
  auto rows = db().Query("SELECT id FROM items");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows->size(), 1u);
}

TEST_P(DbTest, ChecksTablesAndColumns) {
  struct Case {
    const char* table;
    const char* column;
    bool table_exists;
    bool column_exists;
  };
  // For a table that does not exist, the column check must answer false and not fail.
  const Case cases[] = {
      {"items", "name", true, true},
      {"items", "missing", true, false},
      {"nothing", "name", false, false},
  };
  for (const auto& c : cases) {
    auto table = db().HasTable(c.table);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(*table, c.table_exists) << c.table;
    auto column = db().HasColumn(c.table, c.column);
    ASSERT_TRUE(column) << column.error().message;
    EXPECT_EQ(*column, c.column_exists) << c.table << "." << c.column;
  }
}

TEST_P(DbTest, ReopensTheSameDatabase) {
  ASSERT_TRUE(insertItem(db(), "a"));
  // The first handle stays open, so the row is read over a second connection, which sees only
  // committed data.
  auto again = Handle::Open(engine(), scratch().target());
  ASSERT_TRUE(again) << again.error().message;
  auto rows = again->Query("SELECT id FROM items");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
}

TEST_P(DbTest, EngineTimestampsReadAsTimestamps) {
  // Times the engine writes itself, not the layer: a column default and a zone-shifted value.
  const std::string ddl = IsSqliteEngine()
      ? "CREATE TABLE stamps (id INTEGER, at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)"
      : "CREATE TABLE stamps (id INTEGER, at TIMESTAMPTZ DEFAULT now())";
  ASSERT_TRUE(db().Exec(ddl));
  ASSERT_TRUE(db().Exec("INSERT INTO stamps (id) VALUES (1)"));
  auto rows = db().Query("SELECT at FROM stamps");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_TRUE(std::holds_alternative<Timestamp>(rows->values[0][0]))
      << ColumnTypeName(rows->values[0][0]);
  // The cast and the zone-aware type below exist on PostgreSQL only.
  if (IsSqliteEngine()) return;
  auto shifted = db().Query("SELECT '2024-05-01 12:30:00+02:30'::timestamptz AS at");
  ASSERT_TRUE(shifted) << shifted.error().message;
  // 12:30 at an offset of +02:30 is 10:00 UTC, which is 1714557600000 ms; the offset as written is
  // not kept.
  EXPECT_EQ(*shifted->Get(0, "at"), ColumnValue(at(1714557600000)));
}

// A statement waiting for another connection's write lock ends when its token fires, also with a
// timeout longer than SQLite's own busy timeout can take. The other connection lets go after
// 20 s at the latest, so a wait that ignores the token ends too, and fails the test.
TEST_P(DbTest, AWaitForAnotherWritersLockEndsWhenTheTokenFires) {
  if (!IsSqliteEngine()) GTEST_SKIP() << "PostgreSQL waits on the server, cancelled there";
  auto other = Handle::Open(engine(), scratch().target());
  ASSERT_TRUE(other) << other.error().message;
  // Signals that the other connection holds its write lock. Without it the CREATE TABLE could run
  // first and succeed.
  std::promise<void> locked;
  std::atomic<bool> done{false};
  std::thread holder([&] {
    (void)other->WriteTransaction([&](const Handle&) -> Status {
      locked.set_value();
      // 400 pauses of 50 ms make up the 20 s limit; `done` ends them sooner.
      for (int i = 0; i < 400 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return {};
    });
  });
  locked.get_future().wait();
  const CancelToken cancel;
  const Handle waiting = db().WithCancel(cancel);
  // 30 days are 2592000000 ms, more than the int that sqlite3_busy_timeout takes can hold
  // (2147483647).
  waiting.SetBusyTimeout(std::chrono::hours(24 * 30));
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Cancel();
  });
  auto created = waiting.Exec("CREATE TABLE t (a INTEGER)");
  // Set before the joins, or holder.join() would wait for the rest of the 20 s.
  done = true;
  canceller.join();
  holder.join();
  ASSERT_FALSE(created) << "the wait outlasted the token";
  EXPECT_TRUE(Is(created.error(), kCancelled)) << created.error().message;
}

DR_INSTANTIATE_ENGINE_TESTS(DbTest);

TEST(OpenTest, ConnectionErrorsKeepSecretsOut) {
  // libpq takes a host that begins with a slash as a socket directory, so this fails at once and
  // needs no network.
  auto opened = Handle::OpenPostgres("host=/nonexistent-dir port=1 user=u password=s3cr3t-value");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message.find("s3cr3t-value"), std::string::npos)
      << opened.error().message;
  EXPECT_EQ(opened.error().message.rfind("postgres: connect: ", 0), 0u) << opened.error().message;
}

// Each case in a directory of its own: what opening does to a path and what it leaves there.
TEST(OpenTest, SqliteCreatesOnlyWhenAskedAndNamesTheFileInErrors) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file before the open
    SqliteCreate create;
    const char* error;  // with {} for the path; empty when the open succeeds
    bool file_after;
  };
  // An empty file is a valid empty SQLite database, so kNever accepts it; that mode refuses only a
  // file that is missing.
  const Case cases[] = {
      {"new.db", nullptr, SqliteCreate::kIfMissing, "", true},
      {"new.db", nullptr, SqliteCreate::kNever, "database file {} does not exist", false},
      {"empty.db", "", SqliteCreate::kNever, "", true},
      {"text.db", "not a database, just text that is long enough to hold a header......",
       SqliteCreate::kNever, "sqlite: open {}: file is not a database", true},
  };
  // The process ID keeps test runs that happen at the same time out of each other's directory.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / fmt::format("db-open-{}", ::getpid());
  for (const Case& c : cases) {
    // Cleared for each case because "new.db" appears twice and must be missing both times.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const std::filesystem::path path = root / c.name;
    // An empty string still creates the file; only nullptr leaves it out.
    if (c.content != nullptr) std::ofstream(path) << c.content;
    const std::string given = path.string();
    auto opened = Handle::OpenSqlite(given, c.create);
    // The pattern comes from the table, so fmt cannot check it at compile time. An empty pattern
    // stays empty, which marks a case that should open.
    const std::string expected = fmt::format(fmt::runtime(c.error), given);
    if (expected.empty()) {
      EXPECT_TRUE(opened) << c.name << ": " << opened.error().message;
    } else {
      ASSERT_FALSE(opened) << c.name;
      EXPECT_EQ(opened.error().message, expected) << c.name;
    }
    EXPECT_EQ(std::filesystem::exists(path), c.file_after) << c.name;
  }
  // A path, never a URI: "file:/dir/uri.db" names a file below a folder "file:" of the working
  // directory (there is none), not /dir/uri.db.
  const std::string uri = "file:" + (root / "uri.db").string();
  auto opened = Handle::OpenSqlite(uri);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "sqlite: open " + uri + ": unable to open database file");
  // Read as a URI, the name would have led to this file, and the default mode would have created
  // it.
  EXPECT_FALSE(std::filesystem::exists(root / "uri.db"));
  std::filesystem::remove_all(root);
}

// Creating a missing file does not extend to the directories above it.
TEST(OpenTest, SqliteOpenFailsForMissingDirectory) {
  auto opened = Handle::OpenSqlite("/nonexistent-dir/x/test.db");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().message.find("/nonexistent-dir/x/test.db"), std::string::npos);
}

}  // namespace
}  // namespace dr::db
