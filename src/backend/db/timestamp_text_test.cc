/*
 * Checks ParseDbTimestamp against ParseRFC3339 on equivalent texts, so the cases test the
 * rewriting of the text and not the RFC 3339 parser itself.
 */
#include "backend/db/timestamp_text.h"

#include <gtest/gtest.h>

namespace dr::db {
namespace {

TEST(ParseDbTimestampTest, ReadsTheEnginesTextForms) {
  struct Case {
    const char* text;
    const char* rfc3339;
  };
  const Case cases[] = {
      {"2024-05-01 10:00:00.5+00", "2024-05-01T10:00:00.5Z"},
      {"2024-05-01 10:00:00+05:30", "2024-05-01T10:00:00+05:30"},
      {"2024-05-01 10:00:00-07", "2024-05-01T10:00:00-07:00"},
      {"2024-05-01 10:00:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01", "2024-05-01T00:00:00Z"},
      {"2024-05-01T10:00:00.123Z", "2024-05-01T10:00:00.123Z"},
  };
  for (const auto& c : cases) {
    auto got = ParseDbTimestamp(c.text);
    auto want = ParseRFC3339(c.rfc3339);
    ASSERT_TRUE(want) << c.rfc3339;
    ASSERT_TRUE(got) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, *want) << c.text;
  }
  // Both words are shorter than a date, so they only gain a Z ("infinityZ") and the RFC 3339
  // parser must reject them.
  EXPECT_FALSE(ParseDbTimestamp("infinity"));
  EXPECT_FALSE(ParseDbTimestamp("yesterday"));
}

}  // namespace
}  // namespace dr::db
