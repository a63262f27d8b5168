// Statements run again and again on one connection (SQLite keeps them prepared): each run sees
// its own arguments and the schema as it is now, and a finished run holds no lock.
#include <gtest/gtest.h>

#include "backend/db/db.h"
#include "backend/db/testing/engine_fixture.h"

namespace dr::db {
namespace {

class ReusedStatementsTest : public testing::EngineTest {};

TEST_P(ReusedStatementsTest, RunsAgainWithNewArgumentsSchemaAndNoLock) {
  ASSERT_TRUE(db().Exec("CREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT)"));
  const char* insert = "INSERT INTO notes (id, body) VALUES (?, ?)";
  const char* select = "SELECT * FROM notes WHERE id = ?";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(db().Exec(insert, {std::to_string(i), "body " + std::to_string(i)}));
    auto rows = db().Query(select, {std::to_string(i)});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->Text(0, "body"), "body " + std::to_string(i));
  }
  auto unbound = db().Exec(insert, {std::string("x")});
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().message, "db: statement has 2 placeholders, 1 arguments given");

  ASSERT_TRUE(db().Exec("ALTER TABLE notes ADD COLUMN tag TEXT"));
  auto widened = db().Query(select, {std::string("1")});
  ASSERT_TRUE(widened);
  EXPECT_EQ(widened->columns, (std::vector<std::string>{"id", "body", "tag"}));

  // Another connection writes at once: the reads above left no transaction open.
  auto other = Handle::Open(engine(), scratch().target());
  ASSERT_TRUE(other);
  auto written = other->Exec("INSERT INTO notes (id, body) VALUES ('9', 'other')");
  EXPECT_TRUE(written) << (written ? "" : written.error().message);
  auto seen = db().Query(select, {std::string("9")});
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->size(), 1u);
}

DR_INSTANTIATE_ENGINE_TESTS(ReusedStatementsTest);

}  // namespace
}  // namespace dr::db
