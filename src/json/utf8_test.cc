/*
 * Runs one table of byte strings through ReplaceInvalidUtf8 and IsValidUtf8, covering valid,
 * truncated, overlong, surrogate and out-of-range sequences.
 */
#include "json/utf8.h"

#include <gtest/gtest.h>

namespace dr::json {
namespace {

TEST(ReplaceInvalidUtf8, ReplacesEachOffendingByte) {
  struct Case {
    std::string_view text;
    std::string_view repaired;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {"\xe2\x82z", "\xef\xbf\xbd\xef\xbf\xbdz"},                // truncated sequence
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong '/'
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceInvalidUtf8(c.text), c.repaired) << c.text;
    // A row counts as valid when its repair changes nothing, which holds the simdjson validator
    // and the hand-written sequence check to the same verdict.
    EXPECT_EQ(IsValidUtf8(c.text), c.text == c.repaired) << c.text;
  }
}

}  // namespace
}  // namespace dr::json
