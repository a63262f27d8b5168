/*
 * Decides whether a book design is acceptable by comparing its members with fixed word lists.
 * BookDesign::Valid runs the checks in turn and stops at the first failure, without telling which
 * one it was. The lists are constants and no check changes anything, so the result depends on the
 * design alone. Optional members pass when empty, and a page sequence is additionally tied to the
 * panel layout.
 */
#include "backend/records/book_design.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace dr {
namespace {

// Order has no meaning here, because lookups scan the whole list. Keep the declared size equal to
// the number of entries: a larger size would fill the rest with empty views, and isOneOf would
// then accept an empty string.
constexpr std::array<std::string_view, 30> kDesignPresets = {"storybook",
                                                             "folktale",
                                                             "heritage",
                                                             "literary",
                                                             "modern",
                                                             "fieldnotes",
                                                             "watercolor",
                                                             "midnight",
                                                             "panels",
                                                             "travelogue",
                                                             "poetry",
                                                             "archive",
                                                             "comic-classic",
                                                             "comic-cinematic",
                                                             "comic-action",
                                                             "comic-poster",
                                                             "comic-portrait",
                                                             "comic-strip",
                                                             "comic-noir",
                                                             "comic-split-perspective",
                                                             "comic-ink-sketch",
                                                             "manga-classic",
                                                             "manga-quiet",
                                                             "manga-yonkoma",
                                                             "manga-webtoon",
                                                             "manga-reveal",
                                                             "manga-sequence",
                                                             "manga-noir",
                                                             "manga-three-block",
                                                             "manga-portrait"};

constexpr std::array<std::string_view, 7> kPagePresets = {
    "book-6x9", "book-letter", "a4", "square", "us-comic", "manga-b5", "webtoon"};

// One list serves both body and heading text. Names must match exactly, so "arial" is rejected.
constexpr std::array<std::string_view, 4> kFonts = {"Georgia", "Arial", "Times New Roman",
                                                    "Verdana"};

// Used for the single panel layout and for the entries of a page sequence, so a name added here
// becomes valid in both places.
constexpr std::array<std::string_view, 16> kPanelLayouts = {"comic-grid",
                                                            "manga-grid",
                                                            "splash",
                                                            "grid-1x2",
                                                            "grid-2x1",
                                                            "grid-2x3",
                                                            "grid-1x4",
                                                            "hero-left",
                                                            "hero-right",
                                                            "wide-bottom",
                                                            "full-bleed",
                                                            "focus-inset",
                                                            "dynamic-diagonal-halves",
                                                            "dynamic-big-angled-base",
                                                            "dynamic-staggered-thirds",
                                                            "dynamic-side-diagonal"};

constexpr std::array<std::string_view, 6> kPanelStyles = {
    "clean", "manga-tight", "manga-airy", "webtoon-vertical", "noir-dark", "hand-drawn"};

// Both bounds are inclusive: sequences of 2 and of 8 layouts pass, those of 1 and 9 do not.
constexpr std::size_t kMinPageSequence = 2;
constexpr std::size_t kMaxPageSequence = 8;

// The size is deduced from the array, so one function serves lists of different lengths. The
// comparison is exact, with no trimming or case folding.
template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& vocabulary) {
  return std::find(vocabulary.begin(), vocabulary.end(), value) != vocabulary.end();
}

// An empty sequence means that none was chosen and passes before the length check, which would
// otherwise reject it. Repeated layouts are allowed.
bool validPageSequence(const std::vector<std::string>& sequence) {
  if (sequence.empty()) return true;
  if (sequence.size() < kMinPageSequence || sequence.size() > kMaxPageSequence) return false;
  return std::all_of(sequence.begin(), sequence.end(),
                     [](const std::string& layout) { return isOneOf(layout, kPanelLayouts); });
}

}  // namespace

bool validBookColor(std::string_view value) {
  // The length is tested first, so value[0] exists even when the input is empty. Exactly 7
  // characters also rules out the short "#abc" form and colours with an alpha part.
  if (value.size() != 7 || value[0] != '#') return false;
  // The cast matters because isxdigit is undefined for negative values, which a plain char can
  // hold for non-ASCII bytes.
  return std::all_of(value.begin() + 1, value.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool isBookPagePreset(std::string_view value) { return isOneOf(value, kPagePresets); }

// A default-constructed design fails at the first check, since its empty preset is not in the
// list.
bool BookDesign::Valid() const {
  if (!isOneOf(preset_id, kDesignPresets)) return false;
  if (!isBookPagePreset(page_preset_id)) return false;
  if (!validBookColor(paper_color) || !validBookColor(ink_color) || !validBookColor(accent_color)) {
    return false;
  }
  if (!isOneOf(body_font, kFonts) || !isOneOf(heading_font, kFonts)) return false;
  // Empty means "not set" for the layout and the style, unlike the members above, where an empty
  // string is rejected.
  if (!panel_layout_id.empty() && !isOneOf(panel_layout_id, kPanelLayouts)) return false;
  if (!panel_style_id.empty() && !isOneOf(panel_style_id, kPanelStyles)) return false;
  if (!validPageSequence(page_sequence)) return false;
  // By now a non-empty sequence holds only known layouts, so its first entry is never empty. A
  // sequence with no panel layout set therefore fails: "" is not equal to "splash".
  return page_sequence.empty() || panel_layout_id == page_sequence.front();
}

// A present design goes through the member function, so an optional holding an empty design is
// still invalid.
bool Valid(const std::optional<BookDesign>& design) { return !design || design->Valid(); }

}  // namespace dr
