/*
 * Translates the stroke and shadow entries of a style map into separate drawtext options, in a
 * fixed order with the stroke first. The shadow is first parsed into a TextShadowStyle with its
 * defaults filled, and the blur then decides whether it is drawn.
 */
#include "planner/text_shadow.h"

#include <fmt/format.h>

#include <algorithm>

#include "cut/cut.h"
#include "planner/drawtext_color.h"
#include "planner/text_clip.h"

namespace dr {
namespace {

constexpr std::string_view kDefaultStrokeColor = "rgba(0,0,0,0.8)";
constexpr std::string_view kDefaultShadowColor = "rgba(0,0,0,0.55)";
// Being above 0, this default means that a shadow object without a "blur" entry is enabled but
// yields no options.
constexpr double kDefaultShadowBlur = 12;
constexpr double kDefaultShadowY = 3;

}  // namespace

TextShadowStyle parseTextShadowStyle(const json::Object* style) {
  const json::Object* shadow = objectMember(style, "shadow");
  if (shadow == nullptr) return {};
  return TextShadowStyle{
      .enabled = true,
      .color = mapString(shadow, "color", kDefaultShadowColor),
      .blur = mapNumber(shadow, "blur", kDefaultShadowBlur),
      .x = mapNumber(shadow, "x", 0),
      .y = mapNumber(shadow, "y", kDefaultShadowY),
  };
}

std::vector<std::string> buildDrawTextShadowAndStrokeOptions(const json::Object* style,
                                                             double layoutScale) {
  std::vector<std::string> options;
  const double strokeWidth = mapNumber(style, "strokeWidth", 0);
  if (strokeWidth > 0) {
    // The minimum of 1 keeps a thin stroke from rounding to zero. A width of 3 at layout scale
    // 2.25 is 6.75 and prints as 7.
    options.push_back(fmt::format("borderw={:.0f}", std::max(1.0, layoutScale * strokeWidth)));
    options.push_back(
        fmt::format("bordercolor={}",
                    resolveDrawTextColor(mapString(style, "strokeColor", kDefaultStrokeColor))));
  }
  const TextShadowStyle shadow = parseTextShadowStyle(style);
  if (shadow.enabled && shadow.blur <= 0) {
    // Offsets are rounded to whole pixels and have no minimum, so 0 stays 0.
    options.push_back(fmt::format("shadowx={:.0f}", shadow.x * layoutScale));
    options.push_back(fmt::format("shadowy={:.0f}", shadow.y * layoutScale));
    options.push_back(fmt::format("shadowcolor={}", resolveDrawTextColor(shadow.color)));
  }
  return options;
}

}  // namespace dr
