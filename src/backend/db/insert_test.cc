/*
 * Compares the built INSERT text with exact strings and checks that malformed inserts are refused.
 * No database is opened, so the tests cover the wording of a statement and not its effect. A
 * change in spacing, quoting or column order in the builder shows up here as a failure.
 */
#include "backend/db/insert.h"

#include <gtest/gtest.h>

namespace dr::db {
namespace {

TEST(BuildInsertSqlTest, WritesConflictClauses) {
  InsertStatement insert{.table = "shots",
                         .columns = {"id", "name", "created_at"},
                         .values = {std::string("a"), std::string("b"), ColumnNull{}},
                         .on_conflict = std::nullopt};
  EXPECT_EQ(BuildInsertSql(insert).value(),
            R"(INSERT INTO "shots" ("id", "name", "created_at") VALUES (?, ?, ?))");
  // The same insert is reused with a new rule, so the text before ON CONFLICT must stay as it was.
  insert.on_conflict = OnConflict{.columns = {"id"}, .update = {"name", "created_at"}};
  EXPECT_EQ(BuildInsertSql(insert).value(),
            R"(INSERT INTO "shots" ("id", "name", "created_at") VALUES (?, ?, ?) )"
            R"(ON CONFLICT ("id") DO UPDATE SET "name" = excluded."name", )"
            R"("created_at" = excluded."created_at")");
  // An empty rule differs from no rule: it still writes a clause, with neither target nor update.
  insert.on_conflict = OnConflict{};
  EXPECT_EQ(BuildInsertSql(insert).value(),
            R"(INSERT INTO "shots" ("id", "name", "created_at") VALUES (?, ?, ?) )"
            R"(ON CONFLICT DO NOTHING)");
}

// Six values over two columns give three groups of placeholders, and the conflict clause appears
// once, after the last. The null takes a "?" like the other values.
TEST(BuildInsertSqlTest, SeveralRowsInOneStatement) {
  const InsertStatement insert{.table = "tags",
                               .columns = {"id", "name"},
                               .values = {std::string("a"), std::string("x"), std::string("b"),
                                          std::string("y"), std::string("c"), ColumnNull{}},
                               .on_conflict = OnConflict{.columns = {"id"}, .update = {"name"}}};
  EXPECT_EQ(BuildInsertSql(insert).value(),
            R"(INSERT INTO "tags" ("id", "name") VALUES (?, ?), (?, ?), (?, ?) )"
            R"(ON CONFLICT ("id") DO UPDATE SET "name" = excluded."name")");
}

TEST(BuildInsertSqlTest, RefusesWhatIsNotAPlainName) {
  // Valid as it stands, so each case below fails because of its one change.
  const InsertStatement base{.table = "shots",
                             .columns = {"id"},
                             .values = {std::string("a")},
                             .on_conflict = std::nullopt};
  struct Case {
    const char* what;
    InsertStatement insert;
  };
  // Copies the base before changing it, so the cases don't affect each other.
  auto with = [&](auto change) {
    InsertStatement copy = base;
    change(copy);
    return copy;
  };
  const Case cases[] = {
      {"table", with([](auto& i) { i.table = "shots; DROP TABLE users"; })},
      {"column", with([](auto& i) { i.columns = {"id\" = 1 --"}; })},
      {"empty column", with([](auto& i) { i.columns = {""}; })},
      {"count", with([](auto& i) {
         // One value is left for two columns: 1 % 2 is 1, so the row is incomplete.
         i.columns = {"id", "name"};
       })},
      {"part of a row", with([](auto& i) {
         // Three values fill one row and half of the next: 3 % 2 is 1. Having more values than
         // columns isn't enough.
         i.columns = {"id", "name"};
         i.values = {std::string("a"), std::string("b"), std::string("c")};
       })},
      {"no row", with([](auto& i) { i.values = {}; })},
      {"update without target",
       with([](auto& i) { i.on_conflict = OnConflict{.columns = {}, .update = {"id"}}; })},
      {"update column",
       with([](auto& i) { i.on_conflict = OnConflict{.columns = {"id"}, .update = {"1id"}}; })},
  };
  // The label names the failing case, and EXPECT lets the remaining ones run.
  for (const auto& c : cases) EXPECT_FALSE(BuildInsertSql(c.insert)) << c.what;
}

}  // namespace
}  // namespace dr::db
