/*
 * Decides whether a timeline is cut into windows, places the cuts, and settles the sample rate of
 * the mix and how many windows run at once. The window cutter reads its limits from SegmentBounds,
 * so soundWindowBounds only has to move the sound limits into those fields. Nothing is kept
 * between calls.
 */
#include "render/segments.h"

#include <algorithm>
#include <cmath>

namespace dr {

// Both limits are strict: with the default bounds, 4 clips over 10 seconds are not segmented.
bool shouldSegment(const CutLayout& layout, const SegmentBounds& bounds) {
  return layout.videoClips > bounds.segmentAboveClips ||
         layout.timelineDuration > bounds.segmentAboveSeconds;
}

std::vector<FrameWindow> chooseWindows(const std::vector<VideoPiece>& pieces, std::int64_t fps,
                                       const SegmentBounds& bounds) {
  const auto targetFrames =
      std::max<std::int64_t>(1, std::llround(bounds.windowSeconds * static_cast<double>(fps)));
  std::vector<FrameWindow> windows;
  FrameWindow current;
  std::size_t clips = 0;
  bool open = false;
  // Does nothing while no window is open, so the final call adds none for empty input.
  const auto close = [&] {
    if (open) windows.push_back(current);
    open = false;
  };
  for (const VideoPiece& piece : pieces) {
    const bool full = current.endFrame - current.startFrame >= targetFrames ||
                      (piece.clip && clips + 1 > bounds.maxWindowClips);
    if (open && full) close();
    // A step of 0 would divide by zero in the remainder below.
    const std::int64_t step = std::max<std::int64_t>(1, piece.splitStep);
    for (std::int64_t from = piece.startFrame; from < piece.endFrame;) {
      if (!open) {
        current = {from, from};
        clips = 0;
        open = true;
      }
      // Counts a clip once per window: at its own start, or where a window opens inside it.
      if (piece.clip && from == std::max(piece.startFrame, current.startFrame)) ++clips;
      // Where the window reaches its length, on the piece's steps.
      const std::int64_t reach = current.startFrame + targetFrames;
      // Rounds down to a step counted from the piece's start: reach 30, start 5 and step 4 give 30
      // - 25 % 4 = 29.
      const std::int64_t split = reach - (reach - piece.startFrame) % step;
      const bool splits =
          split > from && split < piece.splitEnd && piece.endFrame - split >= targetFrames / 4;
      // Without a split the window stays open and the next piece may extend it.
      current.endFrame = splits ? split : piece.endFrame;
      from = current.endFrame;
      if (splits) close();
    }
  }
  close();
  return windows;
}

std::int64_t mixSampleRate(const std::vector<std::optional<SoundFormat>>& sounds) {
  // The AAC encoder's rates in its own order: of two equally near, the first is taken.
  constexpr std::int64_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350};
  constexpr std::int64_t kUnknown = 48000;
  std::optional<std::int64_t> rate;
  for (const std::optional<SoundFormat>& sound : sounds) {
    if (sound && sound->sampleFormat == "fltp") {
      rate = sound->sampleRate;
      break;
    }
  }
  for (auto last = sounds.rbegin(); !rate && last != sounds.rend(); ++last) {
    if (*last) rate = (*last)->sampleRate;
  }
  if (!rate) return kUnknown;
  std::int64_t nearest = kAacRates[0];
  for (const std::int64_t r : kAacRates) {
    if (std::abs(r - *rate) < std::abs(nearest - *rate)) nearest = r;
  }
  return nearest;
}

SegmentBounds soundWindowBounds(const SegmentBounds& bounds) {
  SegmentBounds sound = bounds;
  sound.maxWindowClips = bounds.maxSoundWindowClips;
  sound.windowSeconds = bounds.soundWindowSeconds;
  return sound;
}

// 4 cores give 2, 12 give 3, 64 give 4; an unknown count of 0 gives 2.
std::size_t windowConcurrency(unsigned cores) { return std::clamp<std::size_t>(cores / 4, 2, 4); }

}  // namespace dr
