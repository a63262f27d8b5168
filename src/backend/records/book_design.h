// A project's book design: design preset, page size, three colours, two fonts and optional
// panel layouts, with the check that tells an acceptable design from one to reject.
//
// The vocabularies are exact and case-sensitive. Nothing here fails; Valid() answers yes or no.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dr {

struct BookDesign {
  std::string preset_id;                   // "presetId"
  std::string page_preset_id;              // "pagePresetId"
  std::string paper_color;                 // "paperColor": "#" and six hexadecimal digits
  std::string ink_color;                   // "inkColor"
  std::string accent_color;                // "accentColor"
  std::string body_font;                   // "bodyFont"
  std::string heading_font;                // "headingFont"
  std::string panel_layout_id;             // "panelLayoutId", omit when empty
  std::string panel_style_id;              // "panelStyleId", omit when empty
  std::vector<std::string> page_sequence;  // "pageSequence", omit when empty

  // True when every member is from its vocabulary and the page sequence, if any, holds 2 to 8
  // panel layouts and starts with panel_layout_id.
  bool Valid() const;

  friend bool operator==(const BookDesign&, const BookDesign&) = default;
};

// An absent design is valid.
bool Valid(const std::optional<BookDesign>& design);

// True for "#" followed by six hexadecimal digits of either case.
bool validBookColor(std::string_view value);

// True for one of the page presets that have a cover size ("book-6x9", "a4", ...).
bool isBookPagePreset(std::string_view value);

}  // namespace dr
