#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cut/cut.h"

namespace dr {
namespace {

TEST(MapNumber, ReturnsNonNegativeFiniteNumbersElseTheFallback) {
  const json::Object map{
      {"double", 24.0},
      {"zero", 0.0},
      {"int", std::int64_t{12}},
      {"negative", -5.0},
      {"negative_int", std::int64_t{-1}},
      {"text", "24"},
      {"flag", true},
      {"null", nullptr},
      {"list", json::Array{json::Value(1.0)}},
      {"map", json::Object{{"a", 1.0}}},
      {"inf", std::numeric_limits<double>::infinity()},
      {"nan", std::nan("")},
  };
  struct Case {
    std::string_view key;
    double want;
  };
  const Case cases[] = {
      {"double", 24}, {"zero", 0},  {"int", 12},    {"negative", 48}, {"negative_int", 48},
      {"text", 48},   {"flag", 48}, {"null", 48},   {"list", 48},     {"map", 48},
      {"inf", 48},    {"nan", 48},  {"absent", 48},
  };
  for (const Case& c : cases) EXPECT_EQ(mapNumber(&map, c.key, 48), c.want) << c.key;
  EXPECT_EQ(mapNumber(nullptr, "double", 48), 48);
}

TEST(MapString, ReturnsTrimmedNonBlankTextElseTheFallbackUnchanged) {
  const json::Object map{
      {"font", "  Inter \t"}, {"blank", "   "},  {"empty", ""},
      {"number", 12.0},       {"null", nullptr}, {"list", json::Array{json::Value("x")}},
  };
  struct Case {
    std::string_view key;
    std::string_view want;
  };
  const Case cases[] = {
      {"font", "Inter"},   {"blank", " white "}, {"empty", " white "},  {"number", " white "},
      {"null", " white "}, {"list", " white "},  {"absent", " white "},
  };
  for (const Case& c : cases) EXPECT_EQ(mapString(&map, c.key, " white "), c.want) << c.key;
  EXPECT_EQ(mapString(nullptr, "font", "white"), "white");
}

}  // namespace
}  // namespace dr
