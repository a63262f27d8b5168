/*
 * Pins the exact wording of the error for one row and of the line for skipped rows.
 */
#include "backend/migrations/internal/row_problems.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace dr::migrations::internal {
namespace {

TEST(RowProblemsTest, AStoppingRowIsNamedByTableColumnAndId) {
  EXPECT_EQ(UnreadableRow("scenes", "storyboard_urls", "s7", "json: unexpected end").message,
            "scenes.storyboard_urls row s7: json: unexpected end");
}

TEST(RowProblemsTest, SkippedRowsMakeOneLineWithTheCountAndTheFirstRows) {
  struct Case {
    int rows;
    const char* want;
  };
  // The cases sit where the wording changes: no line, the singular, the plural, and at seven rows
  // a list cut after five names.
  const Case cases[] = {
      {0, ""},
      {1, "017_x: skipped 1 unreadable row: scenes.urls row r0; first: cause 0"},
      {2,
       "017_x: skipped 2 unreadable rows: scenes.urls row r0, scenes.urls row r1; first: "
       "cause 0"},
      {7,
       "017_x: skipped 7 unreadable rows: scenes.urls row r0, scenes.urls row r1, "
       "scenes.urls row r2, scenes.urls row r3, scenes.urls row r4, ...; first: cause 0"},
  };
  for (const Case& c : cases) {
    SkippedRows skipped("017_x");
    for (int r = 0; r < c.rows; ++r) {
      skipped.Add("scenes", "urls", fmt::format("r{}", r), fmt::format("cause {}", r));
    }
    // Line gives nullopt when nothing was added; value_or lets that case share the comparison.
    EXPECT_EQ(skipped.Line().value_or(""), c.want) << c.rows;
  }
}

}  // namespace
}  // namespace dr::migrations::internal
