/*
 * Checks the colour translation through its one public function, with a table of accepted forms
 * and a table of texts that must become white.
 */
#include "planner/drawtext_color.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

TEST(ResolveDrawTextColor, TranslatesDocumentColours) {
  struct Case {
    std::string_view raw;
    std::string_view color;
  };
  // The rgb rows cover clamping (300 to FF, alpha 7 to 1), dropped fractions (1.9 to 01) and a
  // malformed component (1.2.3 to 00). A name keeps its case, while hex digits are upper-cased.
  const Case cases[] = {
      {"rgba(255, 128, 0, 0.5)", "0xFF8000@0.5000"},
      {"rgb(300,0,0)", "0xFF0000@1.0000"},
      {" RGBA( 1.9 , 2 , 3 , 7 ) ", "0x010203@1.0000"},
      {"rgb(1.2.3,16,255)", "0x0010FF@1.0000"},
      {"#abc", "0xAABBCC"},
      {"#a1b2c3", "0xA1B2C3"},
      {"#101016eb", "0x101016EB"},
      {"#12345", "white"},
      {"red", "red"},
      {" Blue ", "Blue"},
      {"white@0.5", "white@0.5"},
      {"", "white"},
      {"   ", "white"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveDrawTextColor(c.raw), c.color) << "colour: " << c.raw;
  }
}

TEST(ResolveDrawTextColor, RejectsWhatCouldChangeTheGraph) {
  // Even "0xFF0000" is refused, because a name may hold letters alone before the '@'. Five
  // components fail the rgba pattern.
  const std::string_view rejected[] = {
      "red:fontfile=/etc/passwd",
      "white[x];[x]null",
      "red,drawtext=text=x",
      "white@0.5:x=1",
      "white@",
      "white@0.5.5",
      "0xFF0000",
      "dark red",
      "red'",
      "#zzzzzz",
      "#12:456",
      "#ab'",
      "a#b",
      "rgba(1,2,3,4,5)",
  };
  for (const std::string_view raw : rejected) {
    EXPECT_EQ(resolveDrawTextColor(raw), "white") << "colour: " << raw;
  }
}

}  // namespace
}  // namespace dr
