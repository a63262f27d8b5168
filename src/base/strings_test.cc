/*
 * Pins two text helpers at byte level: lower-casing that touches A to Z alone, and prefix cutting
 * that counts UTF-8 characters, not bytes.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include <clocale>

namespace dr {
namespace {

TEST(AsciiLower, MapsOnlyAsciiCapitals) {
  // The characters @ [ ` { sit right beside the two letter ranges in ASCII, so an off-by-one bound
  // would change one of them.
  EXPECT_EQ(AsciiLower("MiXeD 09_-.AZ@[`{"), "mixed 09_-.az@[`{");
  // UTF-8 and Latin-1 capitals are bytes above 0x7f: kept, whatever the locale says.
  const std::string bytes = "\xc3\x84" "\xc4" "\xd0\x96";
  // The locale is process-wide, so the test sets "C" again at its end.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  EXPECT_EQ(AsciiLower(bytes), bytes);
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('\xc4'), '\xc4');
  std::setlocale(LC_CTYPE, "C");
}

TEST(Utf8Prefix, CutsAtWholeCharacters) {
  struct Case {
    std::string text;
    std::size_t max_chars;
    std::string want;
  };
  const std::string e_acute = "\xc3\xa9";        // 2 bytes
  const std::string euro = "\xe2\x82\xac";       // 3 bytes
  const std::string emoji = "\xf0\x9f\x8e\xac";  // 4 bytes
  // In the mixed text a limit of 3 keeps 1 + 3 + 4 = 8 bytes, and a limit of 2 keeps 4.
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"", 0, ""},
      {"a", 0, ""},
      {e_acute + e_acute + e_acute, 2, e_acute + e_acute},
      {"a" + euro + emoji + "b", 3, "a" + euro + emoji},
      {"a" + euro + emoji + "b", 2, "a" + euro},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8Prefix(c.text, c.max_chars), c.want) << c.text << " / " << c.max_chars;
  }
}

}  // namespace
}  // namespace dr
