/*
 * Runs encodeLenientURL over a table of texts, each paired with the exact encoded result, or with
 * nullopt for text it refuses.
 */
#include "backend/media/lenient_url.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

TEST(EncodeLenientURL, EncodesWhatOnlyLenientParsersAccept) {
  struct Case {
    std::string_view text;
    std::optional<std::string> encoded;
  };
  // In /p?url=50%&q=%41 the first % is followed by &q, which is not two hex digits, so it becomes
  // %25; %41 is already an escape and stays.
  const Case cases[] = {
      {"https://h.test/a%20b.png?x=1#f", "https://h.test/a%20b.png?x=1#f"},
      {"https://h.test/images/café.png", "https://h.test/images/caf%C3%A9.png"},
      {"https://h.test/a|b [1].png", "https://h.test/a%7Cb%20%5B1%5D.png"},
      {"https://[::1]:80/{x}", "https://[::1]:80/%7Bx%7D"},
      {"/p?url=50%&q=%41", "/p?url=50%25&q=%41"},
      {"/p/50%zz#a#b", "/p/50%zz#a%23b"},  // the strict parser still refuses the path's "%zz"
      {"mailto:a b", "mailto:a%20b"},
      {"https://h.test/a\tb", std::nullopt},
      {"https://h.test/a\x7f", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeLenientURL(c.text), c.encoded) << c.text;
  }
}

}  // namespace
}  // namespace dr
