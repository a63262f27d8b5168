/*
 * Turns one clip into the flat values that text drawing works from, or into nothing when the clip
 * has no length or no content. Percentages and document pixels come in; fractions and output
 * pixels go out, converted by the text_layout functions. The reference height is a parameter, and
 * timelineReferenceHeight derives it from the cut.
 */
#include "planner/text_clip.h"

#include "planner/planner.h"
#include "planner/text_layout.h"
#include "planner/text_strings.h"

namespace dr {
namespace {

constexpr double kDefaultReferenceHeight = 1080;
constexpr double kDefaultFontSize = 48;
constexpr double kDefaultPosition = 50;

// An absent map becomes null. The pointer aims inside the optional, so the clip must outlive it.
const json::Object* optionalMap(const std::optional<json::Object>& map) {
  return map.has_value() ? &*map : nullptr;
}

}  // namespace

double timelineReferenceHeight(const Cut& cut) {
  const auto& timeline = cut.data.timeline;
  if (timeline.has_value() && timeline->height > 0) return static_cast<double>(timeline->height);
  return kDefaultReferenceHeight;
}

std::optional<TextClipFields> readTextClip(const Clip& clip, double outputHeight,
                                           double referenceHeight) {
  const double duration = clipDuration(clip);
  if (duration <= 0) return std::nullopt;
  const json::Object* text = optionalMap(clip.text);
  std::string content = mapString(text, "content", "");
  if (content.empty()) return std::nullopt;

  TextClipFields f;
  f.content = std::move(content);
  f.style = objectMember(text, "style");
  f.animation = objectMember(text, "animation");
  f.transform = optionalMap(clip.transform);
  f.start = clip.start;
  f.in = clip.in;
  f.duration = duration;
  f.layout_scale = drawTextLayoutScale(outputHeight, referenceHeight);
  // With the default size 48, scale 1 and both heights 1080, the layout scale is 1080 / 480 = 2.25
  // and the size is 108.
  f.size =
      resolveDrawTextFontSize(mapNumber(f.style, "fontSize", kDefaultFontSize),
                              mapNumber(f.transform, "scale", 1), outputHeight, referenceHeight);
  f.align = AsciiLower(mapString(f.style, "align", "center"));
  f.motion = mapString(f.style, "motion", "none");
  f.x = positionFraction(mapNumber(f.transform, "x", kDefaultPosition));
  f.y = positionFraction(mapNumber(f.transform, "y", kDefaultPosition));
  f.opacity = mapNumber(f.transform, "opacity", 1);
  f.fade_in = mapNumber(f.animation, "fadeIn", 0);
  f.fade_out = mapNumber(f.animation, "fadeOut", 0);
  return f;
}

}  // namespace dr
