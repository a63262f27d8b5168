/*
 * Checks that raw members survive a decode and write round trip, and that malformed text fails on
 * writing.
 */
#include "json/raw_value.h"

#include <gtest/gtest.h>

namespace dr::json {
namespace {

TEST(RawValueTest, MembersKeepTheirTextAndWriteBackSorted) {
  RawObject object;
  ASSERT_TRUE(Unmarshal(R"({"z": [1, 2.50], "a": {"k" : "\u00e9"}, "n": null})", object));
  EXPECT_EQ(object.at("z").text, "[1, 2.50]");
  EXPECT_EQ(object.at("a").text, R"({"k" : "\u00e9"})");
  EXPECT_FALSE(object.at("n").text.has_value());
  EXPECT_EQ(Marshal(object).value_or(""), R"({"a":{"k":"\u00e9"},"n":null,"z":[1,2.50]})");
}

TEST(RawValueTest, TextThatIsNoValueFailsTheWriter) {
  const RawObject object = {{"bad", RawValue{"{"}}};
  EXPECT_FALSE(Marshal(object));
}

}  // namespace
}  // namespace dr::json
