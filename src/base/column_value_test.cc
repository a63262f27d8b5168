/*
 * Checks the printed name of each kind of column value, one table row per variant alternative.
 */
#include "base/column_value.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

TEST(ColumnTypeName, NamesEveryKind) {
  struct Case {
    ColumnValue value;
    std::string_view name;
  };
  // Spelling out std::string and std::int64_t makes each row hold the intended alternative.
  const Case cases[] = {
      {ColumnNull{}, "<nil>"},          {ColumnBytes{"{}"}, "[]uint8"},
      {std::string("x"), "string"},     {std::int64_t{3}, "int64"},
      {2.5, "float64"},                 {true, "bool"},
      {Timestamp{}, "time.Time"},
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnTypeName(c.value), c.name);
}

}  // namespace
}  // namespace dr
