/*
 * Tests the design check by starting from one valid design and altering it slightly for each case.
 * The colour check has its own table, and the optional overload is tested with and without a
 * value. Case names are printed on failure, which tells apart rows that run through the same
 * assertion.
 */
#include "backend/records/book_design.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace dr {
namespace {

// Leaves the panel layout, panel style and page sequence empty, so the baseline also shows that
// these may be absent.
BookDesign validDesign() {
  BookDesign design;
  design.preset_id = "manga-classic";
  design.page_preset_id = "manga-b5";
  design.paper_color = "#fafafa";
  design.ink_color = "#101010";
  design.accent_color = "#c0ffee";
  design.body_font = "Georgia";
  design.heading_font = "Times New Roman";
  return design;
}

TEST(ValidBookColor, AcceptsHashAndSixHexDigitsOfEitherCase) {
  struct Case {
    std::string value;
    bool valid;
  };
  // "a1b2c3f" has the right length but no hash, and "#-1b2c3" has a sign that a number parser
  // might let through.
  const Case cases[] = {
      {"#a1b2c3", true},   {"#A1B2C3", true},  {"#000000", true},
      {"#a1b2cg", false},  {"a1b2c3f", false}, {"#a1b2c", false},
      {"#a1b2c3d", false}, {"", false},        {"#-1b2c3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validBookColor(c.value), c.valid) << c.value;
}

TEST(BookDesignValid, RejectsEachMemberOutsideItsVocabulary) {
  EXPECT_TRUE(validDesign().Valid());
  struct Case {
    const char* what;
    std::function<void(BookDesign&)> change;
    bool valid;
  };
  // Several rejected values are near misses: "Storybook" and "arial" differ from accepted words
  // only in case, and "noir" is just the start of "noir-dark".
  const Case cases[] = {
      {"unknown preset", [](BookDesign& d) { d.preset_id = "Storybook"; }, false},
      {"unknown page preset", [](BookDesign& d) { d.page_preset_id = "a5"; }, false},
      {"bad paper colour", [](BookDesign& d) { d.paper_color = "fafafa"; }, false},
      {"bad ink colour", [](BookDesign& d) { d.ink_color = "#10101z"; }, false},
      {"bad accent colour", [](BookDesign& d) { d.accent_color = ""; }, false},
      {"unknown body font", [](BookDesign& d) { d.body_font = "Inter"; }, false},
      {"unknown heading font", [](BookDesign& d) { d.heading_font = "arial"; }, false},
      {"known panel layout", [](BookDesign& d) { d.panel_layout_id = "splash"; }, true},
      {"unknown panel layout", [](BookDesign& d) { d.panel_layout_id = "grid-3x3"; }, false},
      {"known panel style", [](BookDesign& d) { d.panel_style_id = "noir-dark"; }, true},
      {"unknown panel style", [](BookDesign& d) { d.panel_style_id = "noir"; }, false},
      {"sequence of one",
       [](BookDesign& d) {
         d.panel_layout_id = "splash";
         d.page_sequence = {"splash"};
       },
       false},
      {"sequence of two led by the layout",
       [](BookDesign& d) {
         d.panel_layout_id = "splash";
         d.page_sequence = {"splash", "grid-2x1"};
       },
       true},
      {"sequence of eight",
       [](BookDesign& d) {
         d.panel_layout_id = "splash";
         d.page_sequence = {"splash",   "grid-2x1",  "grid-1x2",   "grid-2x3",
                            "grid-1x4", "hero-left", "hero-right", "full-bleed"};
       },
       true},
      {"sequence of nine",
       [](BookDesign& d) {
         // All nine entries are known and the first matches the layout, so only the length can
         // cause the rejection.
         d.panel_layout_id = "splash";
         d.page_sequence = std::vector<std::string>(9, "splash");
       },
       false},
      {"sequence with an unknown layout",
       [](BookDesign& d) {
         d.panel_layout_id = "splash";
         d.page_sequence = {"splash", "zigzag"};
       },
       false},
      {"sequence not led by the layout",
       [](BookDesign& d) {
         // Both layouts are known and the length is fine; only the order is wrong.
         d.panel_layout_id = "grid-2x1";
         d.page_sequence = {"splash", "grid-2x1"};
       },
       false},
      {"sequence without a layout",
       [](BookDesign& d) {
         d.page_sequence = {"splash", "grid-2x1"};
       },
       false},
  };
  for (const Case& c : cases) {
    // A fresh design for each row keeps one change from leaking into the next.
    BookDesign design = validDesign();
    c.change(design);
    EXPECT_EQ(design.Valid(), c.valid) << c.what;
  }
}

TEST(BookDesignValid, AnAbsentDesignIsValid) {
  EXPECT_TRUE(Valid(std::optional<BookDesign>()));
  EXPECT_FALSE(Valid(std::optional<BookDesign>(BookDesign{})));
}

}  // namespace
}  // namespace dr
