#include "planner/text_clip.h"

#include "base/strings.h"
#include "planner/planner.h"
#include "planner/text_layout.h"
#include "planner/text_strings.h"

namespace dr {
namespace {

constexpr double kDefaultReferenceHeight = 1080;
constexpr double kDefaultFontSize = 48;
constexpr double kDefaultPosition = 50;

const json::Object* optionalMap(const std::optional<json::Object>& map) {
  return map.has_value() ? &*map : nullptr;
}

// The "content" string without its NUL bytes, then trimmed. The NULs go first: they cannot
// reach drawtext (the graph is one program argument), and white space they hid at an end would
// otherwise stay and be stripped by FFmpeg's option parser, so the text would not be drawn as
// written.
std::string textContent(const json::Object* text) {
  const json::Value* v = text == nullptr ? nullptr : text->Find("content");
  const std::string* raw = v == nullptr ? nullptr : v->as_string();
  if (raw == nullptr) return "";
  std::string content = *raw;
  std::erase(content, '\0');
  return std::string(TrimSpace(content));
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
  std::string content = textContent(text);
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
