/*
 * Builds the drawtext filter for one text clip. Position and opacity are worked out first as
 * expressions, then joined with the text, style and font options into one labelled chain. A
 * keyframe path is put into the static expressions before an entrance is added, and quoting comes
 * last.
 */
#include "planner/drawtext_filter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "cut/cut.h"
#include "planner/drawtext_color.h"
#include "planner/drawtext_escape.h"
#include "planner/text_layout.h"
#include "planner/text_shadow.h"

namespace dr {
namespace {

// Border width as a share of the font size: size 40 gives 10.
constexpr double kPlateBorderPerSize = 0.25;

// Expressions for the filter's x, y and alpha; an empty alpha means that no alpha option is
// written.
struct Placement {
  std::string x;
  std::string y;
  std::string alpha;
};

// Replaces the first `from` in `s` by `to`.
void replaceFirst(std::string& s, std::string_view from, std::string_view to) {
  const auto at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
}

// An entrance has already quoted the axis it moves, so a second pair is not added.
std::string quoted(std::string_view expression) {
  if (expression.starts_with('\'')) return std::string(expression);
  return fmt::format("'{}'", expression);
}

// The keyframe path replaces the static anchor and the static opacity.
void followPath(const TextClipFields& clip, const TitlePath& path, Placement& p) {
  // The search text must match the anchor in the position expression to the digit: 0.5 is looked
  // for as "w*0.5000". When it is not found, the static position stays.
  replaceFirst(p.x, fmt::format("w*{:.4f}", clip.x), "w*" + path.x);
  replaceFirst(p.y, fmt::format("h*{:.4f}", clip.y), "h*" + path.y);
  p.alpha = path.opacity;
  const std::string fades =
      buildDrawTextAlphaExpression(clip.start, clip.duration, 1, clip.fade_in, clip.fade_out);
  if (!fades.empty()) p.alpha += "*(" + fades + ")";
}

void addEntrance(const TextClipFields& clip, Placement& p) {
  const std::string offset = entranceOffset(clip.start, clip.in, clip.duration);
  if (clip.motion == "rise") p.y = fmt::format("'{}+{}'", p.y, offset);
  if (clip.motion == "slide") p.x = fmt::format("'{}-{}'", p.x, offset);
}

Placement place(const TextClipFields& clip, const std::optional<TitlePath>& path) {
  Placement p{
      .x = horizontalPosition(clip.align, clip.x),
      .y = verticalPosition(clip.y),
      .alpha = buildDrawTextAlphaExpression(clip.start, clip.duration, clip.opacity, clip.fade_in,
                                            clip.fade_out),
  };
  // Quoting must follow the entrance, which would otherwise wrap an already quoted expression in
  // another pair.
  if (path.has_value()) followPath(clip, *path, p);
  addEntrance(clip, p);
  if (path.has_value()) {
    p.x = quoted(p.x);
    p.y = quoted(p.y);
  }
  return p;
}

}  // namespace

std::string drawTextFilter(const TextClipFields& clip, const std::optional<TitlePath>& path,
                           std::string_view fontFile, int overlayIndex,
                           std::string_view videoLabel) {
  const Placement p = place(clip, path);
  // The enable window includes its start and excludes its end, so clips that meet do not overlap.
  // The end is taken from the unclamped start: start -1 with duration 3 shows from 0 to 2.
  std::vector<std::string> options = {
      fmt::format("text='{}'", escapeDrawText(clip.content)),
      fmt::format("fontsize={:.0f}", clip.size),
      fmt::format("fontcolor={}", resolveDrawTextColor(mapString(clip.style, "color", "white"))),
      "x=" + p.x,
      "y=" + p.y,
      fmt::format("enable='gte(t,{:.6f})*lt(t,{:.6f})'", std::max(0.0, clip.start),
                  std::max(0.0, clip.start + clip.duration)),
  };
  // The plate is drawn for this one background colour; other values add no box.
  if (mapString(clip.style, "backgroundColor", "") == kTextPlateColor) {
    options.push_back("box=1");
    options.push_back("boxcolor=0x101016@0.92");
    options.push_back(fmt::format("boxborderw={:.0f}", kPlateBorderPerSize * clip.size));
  }
  if (!fontFile.empty()) {
    options.push_back(fmt::format("fontfile='{}'", escapeDrawTextPath(fontFile)));
  }
  for (std::string& option : buildDrawTextShadowAndStrokeOptions(clip.style, clip.layout_scale)) {
    options.push_back(std::move(option));
  }
  if (!p.alpha.empty()) options.push_back(fmt::format("alpha='{}'", p.alpha));
  // A ':' separates options, which is why text and paths are escaped before they get here.
  return fmt::format("[{}]drawtext={}[outv_text_{}]", videoLabel, fmt::join(options, ":"),
                     overlayIndex);
}

}  // namespace dr
