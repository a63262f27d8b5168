/*
 * Turns a clip's fade lengths into a comma-joined chain of ffmpeg fade filters through black,
 * empty when nothing fades.
 */
#include "planner/internal/video_fades.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace dr {

std::string buildVideoFadeFilterChain(double duration, const ClipVideo* video) {
  if (video == nullptr || duration <= 0) return "";
  std::vector<std::string> parts;
  if (video->fade_in > 0) {
    parts.push_back(
        fmt::format("fade=t=in:st=0:d={:.3f}:color=black", std::min(video->fade_in, duration)));
  }
  if (video->fade_out > 0) {
    // Capped at the clip's length: a 10 s fade on a 2 s clip starts at 0 and lasts 2 s.
    const double fadeOut = std::min(video->fade_out, duration);
    parts.push_back(fmt::format("fade=t=out:st={:.3f}:d={:.3f}:color=black",
                                std::max(0.0, duration - fadeOut), fadeOut));
  }
  return fmt::format("{}", fmt::join(parts, ","));
}

}  // namespace dr
