/*
 * Pins down which values each free-form map reader accepts and what it gives otherwise. The maps
 * hold entries of many JSON kinds, and every reader is also tried on a null map. Fallbacks are
 * chosen to differ from the stored values, so a result shows whether the entry was used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cut/free_form.h"

namespace dr {
namespace {

TEST(MapNumber, ReturnsNonNegativeFiniteNumbersElseTheFallback) {
  // The integers are written as std::int64_t to reach the integer branch of NumberOf, which
  // decoded JSON would not. The text "24" checks that numeric text is not converted.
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
  // No entry holds 48, so that result can only be the fallback. The zero case shows that a stored
  // 0 is a real value and not taken for a missing one.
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
  // The fallback " white " has blanks at both ends on purpose: entries are trimmed, the fallback
  // must not be.
  const Case cases[] = {
      {"font", "Inter"},   {"blank", " white "}, {"empty", " white "},  {"number", " white "},
      {"null", " white "}, {"list", " white "},  {"absent", " white "},
  };
  for (const Case& c : cases) EXPECT_EQ(mapString(&map, c.key, " white "), c.want) << c.key;
  EXPECT_EQ(mapString(nullptr, "font", "white"), "white");
}

TEST(NumberOf, EachRuleTakesItsNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    json::Value value;
    // One expected result per rule, in order of growing strictness; infinity, for instance, passes
    // only the first.
    std::optional<double> any, finite, non_negative;
  };
  const Case cases[] = {
      {json::Value(2.5), 2.5, 2.5, 2.5},
      {json::Value(-2.5), -2.5, -2.5, std::nullopt},
      {json::Value(std::int64_t{-3}), -3, -3, std::nullopt},
      {json::Value(std::int64_t{7}), 7, 7, 7},
      {json::Value(inf), inf, std::nullopt, std::nullopt},
      {json::Value("12"), std::nullopt, std::nullopt, std::nullopt},
      {json::Value(true), std::nullopt, std::nullopt, std::nullopt},
      {json::Value(nullptr), std::nullopt, std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Cases have no name, so their index identifies a failure.
    const Case& c = cases[i];
    EXPECT_EQ(NumberOf(c.value, NumberRule::kAny), c.any) << "case " << i;
    EXPECT_EQ(NumberOf(c.value, NumberRule::kFinite), c.finite) << "case " << i;
    EXPECT_EQ(NumberOf(c.value, NumberRule::kFiniteNonNegative), c.non_negative) << "case " << i;
  }
  // NaN does not equal itself, so it cannot stand in the table and is checked with isnan.
  EXPECT_TRUE(std::isnan(*NumberOf(json::Value(std::nan("")), NumberRule::kAny)));
}

TEST(MapFloatValueAndMapStringValue, AreTheLooserReaders) {
  const json::Object map{
      {"negative", -5.0}, {"int", std::int64_t{-2}}, {"text", "  Inter "},
      {"blank", "  "},    {"flag", false},           {"nested", json::Object{{"a", 1.0}}},
  };
  // The strict mapNumber would give the fallback for both -5 and -2.
  EXPECT_EQ(mapFloatValue(&map, "negative", 9), -5);
  EXPECT_EQ(mapFloatValue(&map, "int", 9), -2);
  EXPECT_EQ(mapFloatValue(&map, "text", 9), 9);
  EXPECT_EQ(mapFloatValue(nullptr, "negative", 9), 9);
  EXPECT_EQ(mapStringValue(&map, "text", "x"), "  Inter ");
  EXPECT_EQ(mapStringValue(&map, "blank", "x"), "  ");
  EXPECT_EQ(mapStringValue(&map, "negative", "x"), "x");
  // Compared as an optional, so a stored false must come back as a present value, not as nullopt.
  EXPECT_EQ(mapFlag(&map, "flag"), false);
  EXPECT_EQ(mapFlag(&map, "text"), std::nullopt);
  EXPECT_EQ(mapFlag(nullptr, "flag"), std::nullopt);
  ASSERT_NE(objectMember(&map, "nested"), nullptr);
  EXPECT_EQ(objectMember(&map, "text"), nullptr);
  EXPECT_EQ(objectMember(nullptr, "nested"), nullptr);
}

}  // namespace
}  // namespace dr
