/*
 * Runs a table of statements through the numbering and compares both the text and the count,
 * mixing question marks that must stay with ones that must change.
 */
#include "backend/db/placeholders.h"

#include <gtest/gtest.h>

namespace dr::db {
namespace {

TEST(NumberPlaceholdersTest, NumbersOnlyBarePlaceholders) {
  struct Case {
    const char* sql;
    const char* want;
    int count;
  };
  // C++ halves the backslashes, so the E'' case reads E'\' ?' in SQL: the escaped quote doesn't
  // close the string, and its question mark stays.
  const Case cases[] = {
      {"SELECT 1", "SELECT 1", 0},
      {"id = ? AND n IN (?, ?)", "id = $1 AND n IN ($2, $3)", 3},
      {"x = '?' AND y = ?", "x = '?' AND y = $1", 1},
      {"x = 'it''s ?' || ?", "x = 'it''s ?' || $1", 1},
      {"x = E'\\' ?' AND y = ?", "x = E'\\' ?' AND y = $1", 1},
      {"\"odd?name\" = ?", "\"odd?name\" = $1", 1},
      {"-- why?\nSELECT ?", "-- why?\nSELECT $1", 1},
      {"/* a /* nested? */ b? */ ?", "/* a /* nested? */ b? */ $1", 1},
      {"DO $$ BEGIN RAISE 'x?'; END $$; SELECT ?", "DO $$ BEGIN RAISE 'x?'; END $$; SELECT $1", 1},
      {"AS $fn$ ? $fn$ , ?", "AS $fn$ ? $fn$ , $1", 1},
      {"a$b = ?", "a$b = $1", 1},
  };
  for (const auto& c : cases) {
    const NumberedSql got = NumberPlaceholders(c.sql);
    EXPECT_EQ(got.sql, c.want) << c.sql;
    EXPECT_EQ(got.placeholders, c.count) << c.sql;
  }
}

}  // namespace
}  // namespace dr::db
