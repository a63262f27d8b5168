/*
 * Checks the typed readers of Rows without a database, on results of a single value. One test
 * covers the forms in which the engines deliver a value, the other what must come back empty.
 */
#include "backend/db/rows.h"

#include <gtest/gtest.h>

namespace dr::db {
namespace {

// One row with one column named "v".
Rows oneRow(ColumnValue value) { return Rows{{"v"}, {{std::move(value)}}}; }

TEST(RowsTest, TypedReadersAcceptEachEnginesForm) {
  const Timestamp noon = ParseRFC3339("2024-05-01T12:00:00Z").value();
  EXPECT_EQ(oneRow(std::string("t")).Text(0, "v"), "t");
  EXPECT_EQ(oneRow(ColumnBytes{"{}"}).Text(0, "v"), "{}");
  EXPECT_EQ(oneRow(std::int64_t{4}).Int(0, "v"), 4);
  EXPECT_EQ(oneRow(std::int64_t{4}).Number(0, "v"), 4.0);
  EXPECT_EQ(oneRow(2.5).Number(0, "v"), 2.5);
  EXPECT_EQ(oneRow(true).Flag(0, "v"), true);
  EXPECT_EQ(oneRow(std::int64_t{0}).Flag(0, "v"), false);
  EXPECT_EQ(oneRow(noon).Time(0, "v"), noon);
  // Text without a zone must read as UTC to equal `noon`.
  EXPECT_EQ(oneRow(std::string("2024-05-01 12:00:00")).Time(0, "v"), noon);
}

TEST(RowsTest, TypedReadersGiveNothingForNullMissingOrOtherKinds) {
  const Rows null = oneRow(ColumnNull{});
  EXPECT_FALSE(null.Text(0, "v"));
  EXPECT_FALSE(null.Int(0, "v"));
  EXPECT_FALSE(null.Flag(0, "v"));
  EXPECT_FALSE(null.Time(0, "v"));
  EXPECT_FALSE(oneRow(std::string("x")).Text(0, "other"));
  // Row 1 is past the end, as the only row is 0.
  EXPECT_FALSE(oneRow(std::string("x")).Text(1, "v"));
  EXPECT_FALSE(oneRow(2.5).Int(0, "v"));
  EXPECT_FALSE(oneRow(std::int64_t{1}).Text(0, "v"));
  EXPECT_FALSE(oneRow(std::string("soon")).Time(0, "v"));
}

}  // namespace
}  // namespace dr::db
