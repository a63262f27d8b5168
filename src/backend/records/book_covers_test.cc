/*
 * Checks the covers from the outside, by building small projects and comparing the pages that
 * NewBookPages returns. The cases cover identifiers, the choice of page size, the plain covers,
 * the covers with a picture and repeatability. Expected positions are written as a fraction times
 * the page size in pixels, so a change to a layout constant or to a preset's size shows up here.
 */
#include "backend/records/book_covers.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

BookProject project(std::string id, std::string name = "Tale") {
  BookProject p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

ChapterPageBackground background(std::string type, std::string color, std::string image_url = "",
                                 std::string fit = "") {
  ChapterPageBackground b;
  b.type = std::move(type);
  b.color = std::move(color);
  b.image_url = std::move(image_url);
  b.fit = std::move(fit);
  return b;
}

// Returns -1 when the key is absent or its value is not a double. No expected size is negative, so
// a missing setting fails the comparison instead of dereferencing null.
double number(const json::Object& settings, std::string_view key) {
  const json::Value* value = settings.Find(key);
  return value != nullptr && value->as_double() != nullptr ? *value->as_double() : -1;
}

// The literals pin the derivation itself. A different scheme could still give stable identifiers
// from call to call, but it would fail here.
TEST(BookCoverID, IsTheVersion5OIDUUIDOfProjectAndRole) {
  // Reference values from an independent UUID v5 implementation (Python's uuid module).
  EXPECT_EQ(bookCoverID("proj-1", "front_cover"), "319d25d8-c9ce-58fe-918a-dd0aac2796a0");
  EXPECT_EQ(bookCoverID("proj-1", "front_title"), "d4aab0d8-4d00-5951-a809-6b0c04788101");
  EXPECT_EQ(bookCoverID("proj-1", "back_cover"), "d9da10e2-e94f-50a2-b175-59f3a10cf8bd");
}

TEST(NewBookPages, SizesCoversByDesignThenFormat) {
  struct Case {
    std::optional<std::string> format;
    std::string design_page_preset;  // "" for no design
    std::string preset;
    std::int64_t width;
    std::int64_t height;
  };
  // The formats are in mixed case because the lookup ignores case. The last two rows show a design
  // preset beating the "manga" format; "poster" is no known page preset, yet the page keeps that
  // name and gets 1800 by 2700, the same size as "book-6x9".
  const Case cases[] = {
      {"Manga", "", "manga-b5", 2079, 2953},       {"COMIC", "", "us-comic", 1988, 3056},
      {"novel", "", "book-6x9", 1800, 2700},       {std::nullopt, "", "book-6x9", 1800, 2700},
      {"manga", "webtoon", "webtoon", 1600, 4800}, {"manga", "poster", "poster", 1800, 2700},
  };
  for (const Case& c : cases) {
    BookProject p = project("p");
    p.format = c.format;
    if (!c.design_page_preset.empty()) {
      p.book_design.emplace();
      p.book_design->page_preset_id = c.design_page_preset;
    }
    const BookPages pages = NewBookPages(p);
    for (const auto* page : {&*pages.front_cover, &*pages.back_cover}) {
      EXPECT_EQ(page->preset, c.preset) << c.preset;
      EXPECT_EQ(page->width_px, c.width) << c.preset;
      EXPECT_EQ(page->height_px, c.height) << c.preset;
    }
  }
}

TEST(NewBookPages, MangaWithoutPicturesGetsTwoColourCoversWithOneTitleEach) {
  BookProject manga = project("proj-1", "Moon");
  manga.format = "Manga";
  const BookPages pages = NewBookPages(manga);
  // Stops the test before the dereferences below if either cover is absent.
  ASSERT_TRUE(pages.front_cover && pages.back_cover);
  const ChapterPage& front = *pages.front_cover;
  const ChapterPage& back = *pages.back_cover;

  EXPECT_EQ(front.id, "319d25d8-c9ce-58fe-918a-dd0aac2796a0");
  EXPECT_EQ(front.name, "Front cover");
  EXPECT_EQ(back.name, "Back cover");
  for (const ChapterPage* page : {&front, &back}) {
    EXPECT_EQ(page->dpi, 300);
    EXPECT_EQ(page->order, 0);
    EXPECT_EQ(page->template_id, "blank");
    EXPECT_EQ(page->background, background("color", "#172034"));
    // Has to be fatal, since layers[0] is read after the loop. Without a picture there is no
    // shade, which leaves the title as the single layer.
    ASSERT_EQ(page->layers.size(), 1u);
  }
  EXPECT_EQ(front.metadata, (json::Object{{"role", "front_cover"}}));
  EXPECT_EQ(back.metadata, (json::Object{{"role", "back_cover"}}));

  const ChapterPageLayer& front_title = front.layers[0];
  EXPECT_EQ(front_title.id, "d4aab0d8-4d00-5951-a809-6b0c04788101");
  EXPECT_EQ(front_title.type, "text");
  EXPECT_EQ(front_title.name, "Title");
  EXPECT_EQ(front_title.z_index, 2);
  EXPECT_DOUBLE_EQ(front_title.y, 0.7 * 2953);
  // The title box is centred: 0.09 of the width on the left plus 0.82 for the box leaves 0.09 on
  // the right, about 187 of 2079 pixels on either side.
  EXPECT_DOUBLE_EQ(front_title.x, 0.09 * 2079);
  EXPECT_DOUBLE_EQ(front_title.width, 0.82 * 2079);
  EXPECT_DOUBLE_EQ(front_title.height, 0.16 * 2953);
  EXPECT_EQ(front_title.settings, (json::Object{{"text", "Moon"},
                                                {"fontFamily", "Georgia"},
                                                {"fontSize", 0.065 * 2079},
                                                {"fontWeight", "700"},
                                                {"color", "#ffffff"},
                                                {"align", "center"},
                                                {"lineHeight", 1.12}}));

  const ChapterPageLayer& back_title = back.layers[0];
  EXPECT_EQ(back_title.id, bookCoverID("proj-1", "back_title"));
  EXPECT_EQ(back_title.z_index, 1);
  EXPECT_DOUBLE_EQ(back_title.y, 0.22 * 2953);
}

TEST(NewBookPages, FirstNonEmptyGalleryImageBecomesTheShadedFrontCover) {
  BookProject sea = project("proj-2", "Sea");
  // The leading empty entry must be skipped, not taken as "no picture".
  sea.gallery_images = {"", "images/sea.png"};
  const BookPages pages = NewBookPages(sea);
  const ChapterPage& front = *pages.front_cover;
  // The expected colour is empty because a picture replaces the whole background, so nothing of
  // the plain cover's colour may remain.
  EXPECT_EQ(front.background, background("image", "", "images/sea.png", "cover"));
  ASSERT_EQ(front.layers.size(), 2u);
  const ChapterPageLayer& shade = front.layers[0];
  EXPECT_EQ(shade.id, bookCoverID("proj-2", "front_cover_shade"));
  EXPECT_EQ(shade.type, "shape");
  EXPECT_EQ(shade.name, "Title shade");
  EXPECT_EQ(shade.z_index, 1);
  // The project has neither design nor format, so the page is 1800 by 2700 and the shade starts at
  // 1674.
  EXPECT_DOUBLE_EQ(shade.y, 0.62 * 2700);
  EXPECT_DOUBLE_EQ(shade.width, 1800);
  EXPECT_DOUBLE_EQ(shade.height, 0.38 * 2700);
  EXPECT_EQ(shade.settings,
            (json::Object{{"shape", "rectangle"}, {"fill", "#101827"}, {"opacity", 0.62}}));
  EXPECT_EQ(front.layers[1].name, "Title");
  EXPECT_DOUBLE_EQ(number(front.layers[1].settings, "fontSize"), 0.065 * 1800);

  // The back cover keeps its colour background.
  EXPECT_EQ(pages.back_cover->background.type, "color");

  // A profile image wins over the gallery.
  BookProject with_profile = sea;
  // The gallery image is still set in this copy, so the result shows precedence and not just a
  // fallback.
  with_profile.profile_image = "images/me.png";
  EXPECT_EQ(NewBookPages(with_profile).front_cover->background.image_url, "images/me.png");
}

TEST(NewBookPages, IdentifiersAreStableAcrossCalls) {
  BookProject sky = project("proj-3", "Sky");
  sky.profile_image = "images/sky.png";
  // Compares the complete results of two separate calls, so a random or time-based value in what
  // equality covers would fail here.
  EXPECT_EQ(NewBookPages(sky), NewBookPages(sky));
  EXPECT_NE(NewBookPages(sky).front_cover->id, NewBookPages(project("proj-4")).front_cover->id);
}

}  // namespace
}  // namespace dr
