#include "backend/migrations/internal/drop_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/catalog.h"

namespace dr::migrations::internal {
namespace {

class DropColumnsTest : public db::testing::EngineTest {};

// SQLite refuses to drop an indexed column; the index goes first, other indexes stay.
TEST_P(DropColumnsTest, DropsIndexedColumnsAndSkipsMissingOnes) {
  ASSERT_TRUE(ExecAll(db(), {"CREATE TABLE t (id TEXT PRIMARY KEY, a TEXT, b TEXT, c TEXT)",
                             "CREATE INDEX idx_t_a ON t (a)",
                             "CREATE INDEX idx_t_b_c ON t (b, c)",
                             "CREATE INDEX idx_t_c ON t (c)",
                             "INSERT INTO t (id, a, b, c) VALUES ('1', 'a', 'b', 'c')"}));
  const std::vector<std::string> columns = {"a", "b", "missing"};
  ASSERT_TRUE(DropColumnsIfPresent(db(), "t", columns));
  ASSERT_TRUE(DropColumnsIfPresent(db(), "t", columns));
  EXPECT_FALSE(*ColumnExists(db(), "t", "a"));
  EXPECT_FALSE(*ColumnExists(db(), "t", "b"));
  EXPECT_TRUE(*ColumnExists(db(), "t", "c"));
  EXPECT_FALSE(*IndexExists(db(), "idx_t_a"));
  EXPECT_FALSE(*IndexExists(db(), "idx_t_b_c"));
  EXPECT_TRUE(*IndexExists(db(), "idx_t_c"));
  auto rows = db().Query("SELECT c FROM t WHERE id = '1'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->Text(0, "c"), "c");
}

DR_INSTANTIATE_ENGINE_TESTS(DropColumnsTest);

}  // namespace
}  // namespace dr::migrations::internal
