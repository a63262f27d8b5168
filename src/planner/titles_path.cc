/*
 * Turns a clip's pose keyframes into three expressions in t, for x, y and opacity. The keyframes
 * are first checked for count, time and shape, then sorted by time, and then the axes are built
 * one after another from the same sorted list. An expression is the first value plus one signed
 * term per change, scaled by a ramp that runs from 0 to 1. The first error ends the work and is
 * passed on unchanged.
 */
#include "planner/titles_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace dr {
namespace {

constexpr std::string_view kPoseProperty = "motion.pose";
constexpr std::size_t kMaxPoseKeys = 24;
constexpr double kMaxKeyTime = 86400;
// Spans are printed with six decimals and used as divisors, so a gap far below this would be
// written as 0.000000.
constexpr double kMinKeyGap = 0.0001;

struct PoseKey {
  double time = 0;
  bool ease = false;
  const json::Object* value = nullptr;
};

bool isString(const json::Object& map, std::string_view key, std::string_view expected) {
  const json::Value* v = MapEntry(&map, key);
  return v != nullptr && v->as_string() != nullptr && *v->as_string() == expected;
}

[[nodiscard]] std::expected<std::vector<PoseKey>, Error> collectPoseKeys(const Clip& clip) {
  std::vector<PoseKey> keys;
  if (!clip.keyframes.has_value()) return keys;
  for (const json::Object& keyframe : *clip.keyframes) {
    if (!isString(keyframe, "property", kPoseProperty)) continue;
    const json::Object* pose = objectMember(&keyframe, "value");
    // A missing time reads as -1 and so fails the range check below.
    const double time = mapNumber(&keyframe, "time", -1);
    if (keys.size() >= kMaxPoseKeys || time < 0 || time > kMaxKeyTime || pose == nullptr) {
      return Failf("invalid title keyframe");
    }
    keys.push_back({time, isString(keyframe, "easing", "easeInOut"), pose});
  }
  return keys;
}

// "clip((t-(from))/span,0,1)", smoothed when the segment eases.
std::string ramp(double from, double span, bool ease) {
  const std::string linear = fmt::format("clip((t-({:.6f}))/{:.6f},0,1)", from, span);
  if (!ease) return linear;
  return fmt::format("({}^2*(3-2*{}))", linear, linear);
}

[[nodiscard]] std::expected<std::string, Error> axisExpression(const std::vector<PoseKey>& keys,
                                                               std::string_view axis, double limit,
                                                               double origin) {
  std::string out = "(";
  double previous = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const double v = mapNumber(keys[i].value, axis, -1) / limit;
    if (v < 0 || v > 1) return Failf("invalid title {} keyframe", axis);
    if (i == 0) {
      out += fmt::format("{:.6f}", v);
    } else {
      const double span = keys[i].time - keys[i - 1].time;
      if (span < kMinKeyGap) return Failf("duplicate title keyframe time");
      if (v != previous) {
        // The ramp is 0 before its segment and 1 after it, so finished terms add up to the latest
        // value: y 80 then 50 gives 0.8-0.3*ramp, which ends at 0.5. The easing comes from the
        // keyframe the segment leaves.
        out += fmt::format("{:+.6f}*{}", v - previous,
                           ramp(origin + keys[i - 1].time, span, keys[i - 1].ease));
      }
    }
    previous = v;
  }
  return out + ")";
}

}  // namespace

std::expected<std::optional<TitlePath>, Error> titlePath(const Clip& clip) {
  auto keys = collectPoseKeys(clip);
  if (!keys) return std::unexpected(keys.error());
  if (keys->empty()) return std::nullopt;
  // Spans are differences between neighbours, so an unsorted list would give negative spans and be
  // refused as duplicate times.
  std::stable_sort(keys->begin(), keys->end(),
                   [](const PoseKey& a, const PoseKey& b) { return a.time < b.time; });
  const double origin = clip.start - clip.in;
  auto x = axisExpression(*keys, "x", 100, origin);
  if (!x) return std::unexpected(x.error());
  auto y = axisExpression(*keys, "y", 100, origin);
  if (!y) return std::unexpected(y.error());
  auto opacity = axisExpression(*keys, "opacity", 1, origin);
  if (!opacity) return std::unexpected(opacity.error());
  return TitlePath{*std::move(x), *std::move(y), *std::move(opacity)};
}

}  // namespace dr
