// Segmenting a long or many-clip render: when to split the timeline and where.
//
// A render is segmented when it has more video clips or more time than one FFmpeg run handles
// well (each clip is a decoder held open for the whole run). The windows are cut on the frame
// grid at boundaries between video pieces, never inside a clip, each with a bounded number of
// clips, and together cover every frame of the timeline exactly once. Pure functions; no
// failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "planner/planner.h"

namespace dr {

struct SegmentBounds {
  // Segment above this many video clips...
  std::size_t segmentAboveClips = 4;
  // ...or above this many seconds of timeline.
  double segmentAboveSeconds = 10;
  // Video clips (inputs) in one window at most: each holds a 1080p decoder (about 25 MB).
  std::size_t maxWindowClips = 8;
  // A window is closed once it reaches this many seconds (a longer clip makes a longer window).
  double windowSeconds = 10;
  // The same for the sound windows: their runs only decode and mix sound, but each mixes every
  // clip that sounds in it from that clip's own start.
  std::size_t maxSoundWindowClips = 24;
  double soundWindowSeconds = 60;
};

// The bounds of the sound windows as window bounds.
SegmentBounds soundWindowBounds(const SegmentBounds& bounds);

// Frames [startFrame, endFrame) of the output.
struct FrameWindow {
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;
  friend bool operator==(const FrameWindow&, const FrameWindow&) = default;
};

bool shouldSegment(const FFmpegPlan& plan, const SegmentBounds& bounds);

// Consecutive windows over `pieces` (which cover [0, end) in order).
std::vector<FrameWindow> chooseWindows(const std::vector<VideoPiece>& pieces, std::int64_t fps,
                                       const SegmentBounds& bounds);

// Encoder threads of one window: x264 veryfast at 1080p keeps about four cores busy, and its
// own default (1.5 per core) doubles a window's memory for no speed.
inline constexpr int kWindowEncoderThreads = 4;

// How many windows are encoded at once on a machine with `cores` cores: one x264 encode keeps
// about four cores busy, and every window holds its own decoders and encoder in memory.
std::size_t windowConcurrency(unsigned cores);

}  // namespace dr
