/*
 * Decides which text clips become separately rendered titles, describes such a title, and writes
 * the filter that lays it over the video. qualifiesAsMotionTitle is the gate: makeMotionTitle and
 * titleOverlayFilter check nothing themselves. The gate compares the titles already collected with
 * the limit, so an accepted title has to be added to the pass before the next clip is tested.
 */
#include "planner/titles.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace dr {
namespace {

constexpr std::size_t kMaxTitles = 4;
constexpr std::int64_t kTitleFps = 30;
constexpr double kMinDuration = 0.5;
constexpr double kMaxDuration = 5;
constexpr std::size_t kMaxTextBytes = 120;
constexpr std::int64_t kMinSide = 160;
constexpr std::int64_t kMaxSide = 1920;
// This is tighter than the side limits alone: 1920x1080 and 1080x1920 fit, 1920x1920 does not.
constexpr std::int64_t kMaxPixels = 1920 * 1080;
constexpr double kMinSize = 10;
constexpr double kMaxSize = 512;
constexpr std::string_view kDefaultColor = "#ffffff";

bool isEntrance(std::string_view motion) { return motion == "rise" || motion == "slide"; }

// The limit counts bytes, so text outside ASCII reaches it with fewer characters. Taking each char
// as unsigned keeps UTF-8 bytes of 0x80 and above from comparing as control characters.
bool isOneShortLine(std::string_view text) {
  return !text.empty() && text.size() <= kMaxTextBytes &&
         std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20; });
}

bool fitsFrame(std::int64_t width, std::int64_t height) {
  const auto side = [](std::int64_t v) { return v >= kMinSide && v <= kMaxSide; };
  // The sides are checked first, which bounds the product.
  return side(width) && side(height) && width * height <= kMaxPixels;
}

// Only bold Inter is rendered by the runner: "Inter" first in the list, weight 700 exactly.
bool isBoldInter(const json::Object* style) {
  const std::string family = mapString(style, "fontFamily", "Inter");
  // Without a comma find returns npos and substr takes the whole string. "Inter, sans-serif"
  // passes.
  if (std::string_view(family).substr(0, family.find(',')) != "Inter") return false;
  const json::Value* weight = MapEntry(style, "fontWeight");
  if (weight == nullptr) return false;
  // The weight may be stored as a double, an integer or a string, and each form is compared with
  // exactly 700.
  if (const double* d = weight->as_double()) return *d == 700;
  if (const std::int64_t* i = weight->as_int()) return *i == 700;
  return mapString(style, "fontWeight", "") == "700";
}

bool isHexColor(std::string_view color) {
  // Only the six-digit form passes; "#f00" and "#ff000080" do not.
  return color.size() == 7 && color.front() == '#' &&
         std::all_of(color.begin() + 1, color.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool hasNoShadowOrStroke(const json::Object* style) {
  const json::Value* shadow = MapEntry(style, "shadow");
  // A shadow entry that is not null disqualifies the clip, even a blurred one that drawtext would
  // leave out.
  return (shadow == nullptr || shadow->is_null()) && mapNumber(style, "strokeWidth", 0) == 0;
}

bool isTitleAlign(std::string_view align) {
  return align == "center" || align == "left" || align == "right";
}

}  // namespace

bool qualifiesAsMotionTitle(const TextClipFields& clip, const MotionTitleContext& context) {
  // The null test on titles must come before the size is read. Fades that together exceed the
  // duration are refused here, whereas buildDrawTextAlphaExpression shrinks them.
  return isEntrance(clip.motion) && !context.has_path && context.titles != nullptr &&
         context.titles->titles.size() < kMaxTitles && context.fps == kTitleFps &&
         clip.duration >= kMinDuration && clip.duration <= kMaxDuration &&
         isOneShortLine(clip.content) && fitsFrame(context.width, context.height) &&
         hasNoShadowOrStroke(clip.style) && isBoldInter(clip.style) &&
         isHexColor(mapString(clip.style, "color", kDefaultColor)) && clip.size >= kMinSize &&
         clip.size <= kMaxSize && isTitleAlign(clip.align) && clip.opacity >= 0 &&
         clip.opacity <= 1 && clip.fade_in >= 0 && clip.fade_out >= 0 &&
         clip.fade_in + clip.fade_out <= clip.duration;
}

MotionTitle makeMotionTitle(const TextClipFields& clip, std::int64_t width, std::int64_t height) {
  return MotionTitle{
      .plate = mapString(clip.style, "backgroundColor", "") == kTextPlateColor,
      .text = clip.content,
      .entrance = clip.motion,
      .color = mapString(clip.style, "color", kDefaultColor),
      .align = clip.align,
      .width = width,
      .height = height,
      .size = clip.size,
      .x = clip.x,
      .y = clip.y,
      .duration = clip.duration,
      .opacity = clip.opacity,
      .fade_in = clip.fade_in,
      .fade_out = clip.fade_out,
  };
}

std::string titleOverlayFilter(int inputIndex, const TextClipFields& clip, int overlayIndex,
                               std::string_view videoLabel) {
  const double end = clip.start + clip.duration;
  return fmt::format(
      "[{}:v]setpts=PTS-STARTPTS+{:.6f}/TB[title{}];[{}][title{}]overlay=eof_action=pass:"
      "repeatlast=0:enable='gte(t,{:.6f})*lt(t,{:.6f})'[outv_text_{}]",
      inputIndex, clip.start, overlayIndex, videoLabel, overlayIndex, clip.start, end,
      overlayIndex);
}

}  // namespace dr
