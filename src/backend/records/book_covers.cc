/*
 * Builds both cover pages from the project's own data, with no shared state. One page preset and
 * the size looked up from it serve both pages, so front and back match. A picture changes only the
 * front page: it replaces the background and puts a shade layer under the title. Positions are
 * fractions of the page size, so one layout fits different presets.
 */
#include "backend/records/book_covers.h"

#include "base/strings.h"

namespace dr {
namespace {

// Top and height add up to 1, so the shade ends at the bottom edge: on a page 2700 high it starts
// at 1674 and is 1026 high.
constexpr double kShadeTop = 0.62;
constexpr double kShadeHeight = 0.38;
constexpr double kShadeOpacity = 0.62;
constexpr double kFrontTitleY = 0.7;
constexpr double kBackTitleY = 0.22;

// A non-empty design preset is returned unchecked and beats the format. A missing or unknown
// format falls through to "book-6x9".
std::string coverPagePreset(const BookProject& project) {
  if (project.book_design && !project.book_design->page_preset_id.empty()) {
    return project.book_design->page_preset_id;
  }
  const std::string format = AsciiLower(project.format.value_or(""));
  if (format == "comic") return "us-comic";
  if (format == "manga") return "manga-b5";
  return "book-6x9";
}

// The profile image, else the first non-empty gallery image, else "".
std::string coverImage(const BookProject& project) {
  if (!project.profile_image.empty()) return project.profile_image;
  for (const std::string& image : project.gallery_images) {
    if (!image.empty()) return image;
  }
  return "";
}

ChapterPageLayer titleShade(std::string_view project_id, const BookPageSize& size) {
  const double w = static_cast<double>(size.width);
  const double h = static_cast<double>(size.height);
  ChapterPageLayer shade;
  shade.id = bookCoverID(project_id, "front_cover_shade");
  shade.type = "shape";
  shade.name = "Title shade";
  // Stacks the shade below the front title, which gets 2, so the text stays readable over a
  // picture.
  shade.z_index = 1;
  shade.x = 0;
  shade.y = kShadeTop * h;
  shade.width = w;
  shade.height = kShadeHeight * h;
  shade.rotation = 0;
  shade.settings = json::Object{
      {"shape", "rectangle"},
      {"fill", "#101827"},
      {"opacity", kShadeOpacity},
  };
  return shade;
}

}  // namespace

BookPages NewBookPages(const BookProject& project) {
  const std::string preset = coverPagePreset(project);
  const BookPageSize size = bookPageSize(preset);
  const std::string image = coverImage(project);

  ChapterPage front =
      bookCoverPage(project.id, "front_cover", "Front cover", preset, size.width, size.height);
  if (!image.empty()) {
    front.background = ChapterPageBackground{};
    front.background.type = "image";
    front.background.image_url = image;
    front.background.fit = "cover";
    front.layers.push_back(titleShade(project.id, size));
  }
  front.layers.push_back(bookCoverText(project.id, "front_title", project.name, size.width,
                                       size.height, 2, kFrontTitleY));

  ChapterPage back =
      bookCoverPage(project.id, "back_cover", "Back cover", preset, size.width, size.height);
  back.layers.push_back(bookCoverText(project.id, "back_title", project.name, size.width,
                                      size.height, 1, kBackTitleY));

  return BookPages{.front_cover = std::move(front), .back_cover = std::move(back)};
}

}  // namespace dr
