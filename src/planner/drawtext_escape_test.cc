/*
 * Compares escaped text and paths with exact expected strings, so that a missing or doubled
 * escaping level shows up as a wrong number of backslashes.
 */
#include "planner/drawtext_escape.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

TEST(EscapeDrawText, EscapesEveryLevelFFmpegUnescapes) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  // One backslash becomes two for the expansion and four for the option parser. In "it's" the
  // option level gives it\'s, then the graph level replaces the quote by '\''. The NUL row passes
  // its length, since a plain literal would end at "a".
  const Case cases[] = {
      {"Hello", "Hello"},
      {"50% off: now", R"(50\\% off\: now)"},
      {"%{pts}", R"(\\%{pts})"},
      {R"(a\b)", R"(a\\\\b)"},
      {R"(\n)", R"(\\\\n)"},
      {"it's", R"(it\'\''s)"},
      {"line one\nline two", "line one\nline two"},
      {"[a];[b],c=d", "[a];[b],c=d"},
      {R"("quoted")", R"("quoted")"},
      {std::string_view("a\0b", 3), "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeDrawText(c.text), c.escaped) << "text: " << c.text;
  }
}

TEST(EscapeDrawTextPath, EscapesOptionAndGraphLevelsOnly) {
  struct Case {
    std::string_view path;
    std::string_view escaped;
  };
  // A percent sign stays bare here, and a backslash doubles once instead of twice.
  const Case cases[] = {
      {"/usr/share/fonts/Inter-Bold.ttf", "/usr/share/fonts/Inter-Bold.ttf"},
      {"/f/50%.ttf", "/f/50%.ttf"},
      {"/f/it's: [x];y.ttf", R"(/f/it\'\''s\: [x];y.ttf)"},
      {R"(/f/a\b.ttf)", R"(/f/a\\b.ttf)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeDrawTextPath(c.path), c.escaped) << "path: " << c.path;
  }
}

}  // namespace
}  // namespace dr
