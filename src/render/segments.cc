#include "render/segments.h"

#include <algorithm>
#include <cmath>

namespace dr {

bool shouldSegment(const FFmpegPlan& plan, const SegmentBounds& bounds) {
  return plan.videoClips > bounds.segmentAboveClips ||
         plan.timelineDuration > bounds.segmentAboveSeconds;
}

std::vector<FrameWindow> chooseWindows(const std::vector<VideoPiece>& pieces, std::int64_t fps,
                                       const SegmentBounds& bounds) {
  const auto targetFrames =
      std::max<std::int64_t>(1, std::llround(bounds.windowSeconds * static_cast<double>(fps)));
  std::vector<FrameWindow> windows;
  FrameWindow current;
  std::size_t clips = 0;
  bool open = false;
  for (const VideoPiece& piece : pieces) {
    const bool full = current.endFrame - current.startFrame >= targetFrames ||
                      (piece.clip && clips + 1 > bounds.maxWindowClips);
    if (open && full) {
      windows.push_back(current);
      open = false;
    }
    if (!open) {
      current = {piece.startFrame, piece.startFrame};
      clips = 0;
      open = true;
    }
    current.endFrame = piece.endFrame;
    if (piece.clip) ++clips;
  }
  if (open) windows.push_back(current);
  return windows;
}

SegmentBounds soundWindowBounds(const SegmentBounds& bounds) {
  SegmentBounds sound = bounds;
  sound.maxWindowClips = bounds.maxSoundWindowClips;
  sound.windowSeconds = bounds.soundWindowSeconds;
  return sound;
}

std::size_t windowConcurrency(unsigned cores) { return std::clamp<std::size_t>(cores / 4, 2, 4); }

}  // namespace dr
