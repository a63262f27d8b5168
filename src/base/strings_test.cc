#include "base/strings.h"

#include <gtest/gtest.h>

#include <clocale>

namespace dr {
namespace {

TEST(AsciiLower, MapsOnlyAsciiCapitals) {
  EXPECT_EQ(AsciiLower("MiXeD 09_-.AZ@[`{"), "mixed 09_-.az@[`{");
  // UTF-8 and Latin-1 capitals are bytes above 0x7f: kept, whatever the locale says.
  const std::string bytes = "\xc3\x84" "\xc4" "\xd0\x96";
  std::setlocale(LC_CTYPE, "C.UTF-8");
  EXPECT_EQ(AsciiLower(bytes), bytes);
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('\xc4'), '\xc4');
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
}  // namespace dr
