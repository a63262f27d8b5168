/*
 * Pins the JSON text of the book design and book pages records and checks that decoding it gives
 * the same data back. Each test builds a record, marshals it, compares the text or fragments of
 * it, and then unmarshals into a fresh record. The cover test gets its pages from NewBookPages, so
 * it also depends on how the covers are built.
 */
#include "backend/records/book_json.h"

#include <gtest/gtest.h>

#include "backend/records/book_covers.h"

namespace dr {
namespace {

TEST(BookJson, DesignLeavesOutEmptyPanelMembers) {
  BookDesign design;
  design.preset_id = "modern";
  design.page_preset_id = "a4";
  design.paper_color = "#ffffff";
  design.ink_color = "#000000";
  design.accent_color = "#ff0000";
  design.body_font = "Arial";
  design.heading_font = "Verdana";
  auto written = json::Marshal(design);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(
      *written,
      R"({"presetId":"modern","pagePresetId":"a4","paperColor":"#ffffff",)"
      R"("inkColor":"#000000","accentColor":"#ff0000","bodyFont":"Arial","headingFont":"Verdana"})");

  // With both panel members set they have to survive the round trip; the text above, made while
  // they were empty, holds neither key.
  design.panel_layout_id = "splash";
  design.page_sequence = {"splash", "grid-2x1"};
  written = json::Marshal(design);
  ASSERT_TRUE(written);
  BookDesign back;
  ASSERT_TRUE(json::Unmarshal(*written, back));
  EXPECT_EQ(back, design);
  EXPECT_NE(written->find(R"("pageSequence":["splash","grid-2x1"])"), std::string::npos);
}

TEST(BookJson, CoverPagesRoundTrip) {
  BookProject project;
  project.id = "p-1";
  project.name = "Harbour";
  project.profile_image = "images/h.png";
  const BookPages pages = NewBookPages(project);

  auto written = json::Marshal(pages);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_TRUE(written->starts_with(R"({"front_cover":{"id":")")) << *written;
  // The fragment is contiguous, so a color member written between type and imageUrl would break
  // the match.
  EXPECT_NE(
      written->find(R"("background":{"type":"image","imageUrl":"images/h.png","fit":"cover"})"),
      std::string::npos);
  EXPECT_NE(written->find(R"("metadata":{"role":"back_cover"})"), std::string::npos);
  EXPECT_NE(written->find(R"("settings":{"fill":"#101827","opacity":0.62,"shape":"rectangle"})"),
            std::string::npos)
      << *written;
  // Searching the whole text covers the layers of both covers: an unlocked layer and an unset
  // visibility leave no key behind.
  EXPECT_EQ(written->find("\"locked\""), std::string::npos);
  EXPECT_EQ(written->find("\"visible\""), std::string::npos);

  // Maps are written with sorted keys, so the text is the faithful comparison.
  BookPages back;
  ASSERT_TRUE(json::Unmarshal(*written, back));
  // A failed second write becomes an empty string here, which cannot equal the text already
  // checked above.
  EXPECT_EQ(json::Marshal(back).value_or(""), *written);
  ASSERT_TRUE(back.front_cover);
  EXPECT_EQ(back.front_cover->layers.size(), 2u);
  EXPECT_EQ(back.front_cover->background, pages.front_cover->background);

  auto empty = json::Marshal(BookPages{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "{}");
}

}  // namespace
}  // namespace dr
