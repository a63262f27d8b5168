// Keyframed title paths: a text clip's "motion.pose" keyframes as drawtext time expressions.
//
// Each axis becomes a piecewise curve over the output timeline t: it holds the first value
// until the first keyframe, moves linearly (or by the smooth step 3s^2 - 2s^3 after an
// "easeInOut" keyframe) between keyframes, and holds the last value after the last one.
// Keyframe times count from the clip's untrimmed start, start - in.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/error.h"
#include "cut/cut.h"

namespace dr {

struct TitlePath {
  std::string x;        // fraction of the frame width
  std::string y;        // fraction of the frame height
  std::string opacity;  // 0..1
  friend bool operator==(const TitlePath&, const TitlePath&) = default;
};

// The clip's pose path, nullopt when it has no pose keyframe. Fails with "invalid title
// keyframe" (bad time or value, more than 24 keyframes), "invalid title x keyframe" (and y,
// opacity: a value missing or out of range) or "duplicate title keyframe time".
[[nodiscard]] std::expected<std::optional<TitlePath>, Error> titlePath(const Clip& clip);

}  // namespace dr
