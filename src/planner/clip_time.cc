// The planner's time rules: a clip's length on the timeline and the frame of a time.
#include "planner/internal/rounding.h"
#include "planner/planner.h"

namespace dr {

double clipDuration(const Clip& clip) {
  if (clip.duration > 0) return clip.duration;
  if (clip.in < clip.out) return clip.out - clip.in;
  return 0;
}

std::int64_t frameAt(double seconds, std::int64_t fps) {
  return roundToInt64(seconds * static_cast<double>(fps));
}

std::int64_t sampleAtFrame(std::int64_t frame, std::int64_t fps, std::int64_t rate) {
  return frame * rate / fps;
}

}  // namespace dr
