// The pages of a project laid out as a book, and the builders of its two cover pages.
//
// Cover identifiers are name-based UUIDs (version 5, OID namespace) of the project and the
// page's or layer's role, so building the covers again gives the same identifiers. Nothing here
// fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace dr {

struct ChapterPageBackground {
  std::string type;       // "type"
  std::string color;      // "color", omit when empty
  std::string image_url;  // "imageUrl", omit when empty
  std::string fit;        // "fit", omit when empty
  friend bool operator==(const ChapterPageBackground&, const ChapterPageBackground&) = default;
};

struct ChapterPageLayer {
  std::string id;               // "id"
  std::string type;             // "type"
  std::string name;             // "name", omit when empty
  std::string parent_id;        // "parentId", omit when empty
  std::optional<bool> visible;  // "visible", omit when absent
  bool locked = false;          // "locked", omit when false
  double x = 0;                 // "x", pixels
  double y = 0;                 // "y"
  double width = 0;             // "width"
  double height = 0;            // "height"
  double rotation = 0;          // "rotation", degrees
  std::int64_t z_index = 0;     // "zIndex"
  json::Object settings;        // "settings"
  friend bool operator==(const ChapterPageLayer&, const ChapterPageLayer&) = default;
};

struct ChapterPage {
  std::string id;                        // "id"
  std::string name;                      // "name"
  std::int64_t order = 0;                // "order"
  std::int64_t width_px = 0;             // "widthPx"
  std::int64_t height_px = 0;            // "heightPx"
  std::int64_t dpi = 0;                  // "dpi"
  std::string preset;                    // "preset"
  std::string template_id;               // "templateId"
  ChapterPageBackground background;      // "background"
  std::vector<ChapterPageLayer> layers;  // "layers"
  json::Object metadata;                 // "metadata", omit when empty
  friend bool operator==(const ChapterPage&, const ChapterPage&) = default;
};

struct BookPages {
  std::optional<ChapterPage> front_cover;  // "front_cover", omit when absent
  std::optional<ChapterPage> back_cover;   // "back_cover", omit when absent
  friend bool operator==(const BookPages&, const BookPages&) = default;
};

struct BookPageSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The cover size of a page preset in pixels; unknown presets get the 6x9 book size.
BookPageSize bookPageSize(std::string_view page_preset);

// The stable identifier of a project's cover page or layer with the given role.
std::string bookCoverID(std::string_view project_id, std::string_view role);

// An empty cover page with the dark colour background and the role in its metadata.
ChapterPage bookCoverPage(std::string_view project_id, std::string_view role, std::string_view name,
                          std::string_view preset, std::int64_t width, std::int64_t height);

// A centred white title layer at y_fraction of the page height.
ChapterPageLayer bookCoverText(std::string_view project_id, std::string_view role,
                               std::string_view value, std::int64_t width, std::int64_t height,
                               std::int64_t z, double y_fraction);

}  // namespace dr
