/*
 * Supplies the pixel size of a page preset and builds the cover pages and title layers that a book
 * starts from. A caller looks up the size first, then passes width and height to both builders, so
 * that the page and its text share one coordinate space. Both builders take their identifiers from
 * bookCoverID, and none of the functions keeps state between calls.
 */
#include "backend/records/book_pages.h"

#include <array>
#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace dr {
namespace {

struct PagePresetSize {
  std::string_view preset;
  BookPageSize size;
};

constexpr std::array<PagePresetSize, 7> kPageSizes = {{
    {"book-6x9", {1800, 2700}},
    {"book-letter", {2550, 3300}},
    {"a4", {2480, 3508}},
    {"square", {2400, 2400}},
    {"us-comic", {1988, 3056}},
    {"manga-b5", {2079, 2953}},
    {"webtoon", {1600, 4800}},
}};
// Equal to the book-6x9 entry: at 300 dots per inch, 1800 by 2700 pixels is 6 by 9 inches.
constexpr BookPageSize kDefaultPageSize = {1800, 2700};

constexpr std::int64_t kCoverDPI = 300;
constexpr std::string_view kCoverBackgroundColor = "#172034";

// Title layer geometry, as fractions of the page.
constexpr double kTitleLeft = 0.09;
// With the left inset of 0.09 this leaves 0.09 on the right as well, so the box stays centred;
// change the two together.
constexpr double kTitleWidth = 0.82;
constexpr double kTitleHeight = 0.16;
constexpr double kTitleFontSize = 0.065;
constexpr double kTitleLineHeight = 1.12;

}  // namespace

// The match is exact and case-sensitive: "a4" gives 2480 by 3508, while "A4" falls through to the
// default.
BookPageSize bookPageSize(std::string_view page_preset) {
  for (const PagePresetSize& entry : kPageSizes) {
    if (entry.preset == page_preset) return entry.size;
  }
  return kDefaultPageSize;
}

// The hashed name is the project, a colon and the role, such as "p-1:front_cover". Changing the
// separator, the order or the namespace would give every existing cover a different identifier.
std::string bookCoverID(std::string_view project_id, std::string_view role) {
  std::string name;
  name.reserve(project_id.size() + 1 + role.size());
  name.append(project_id).append(":").append(role);
  boost::uuids::name_generator_sha1 generate(boost::uuids::ns::oid());
  return boost::uuids::to_string(generate(name.data(), name.size()));
}

ChapterPage bookCoverPage(std::string_view project_id, std::string_view role, std::string_view name,
                          std::string_view preset, std::int64_t width, std::int64_t height) {
  ChapterPage page;
  page.id = bookCoverID(project_id, role);
  page.name = std::string(name);
  page.order = 0;
  page.width_px = width;
  page.height_px = height;
  page.dpi = kCoverDPI;
  page.preset = std::string(preset);
  page.template_id = "blank";
  page.background.type = "color";
  page.background.color = std::string(kCoverBackgroundColor);
  page.metadata.Set("role", json::Value(role));
  return page;
}

// The identifier depends on project and role alone, not on the text or position, so each layer
// needs a role that no other layer or page of the project uses.
ChapterPageLayer bookCoverText(std::string_view project_id, std::string_view role,
                               std::string_view value, std::int64_t width, std::int64_t height,
                               std::int64_t z, double y_fraction) {
  const double w = static_cast<double>(width);
  const double h = static_cast<double>(height);
  ChapterPageLayer layer;
  layer.id = bookCoverID(project_id, role);
  layer.type = "text";
  layer.name = "Title";
  layer.z_index = z;
  // On a page 1800 wide and 2700 high, x is 162, the width 1476 and the height 432. The font size
  // follows the page width, not the height: 0.065 of 1800 is 117.
  layer.x = kTitleLeft * w;
  layer.y = y_fraction * h;
  layer.width = kTitleWidth * w;
  layer.height = kTitleHeight * h;
  layer.rotation = 0;
  layer.settings = json::Object{
      {"text", json::Value(value)},
      {"fontFamily", "Georgia"},
      {"fontSize", kTitleFontSize * w},
      {"fontWeight", "700"},
      {"color", "#ffffff"},
      {"align", "center"},
      {"lineHeight", kTitleLineHeight},
  };
  return layer;
}

}  // namespace dr
