// Segmenting a long or many-clip render: when to split the timeline and where.
//
// A render is segmented when it has more video clips or more time than one FFmpeg run handles
// well (each clip is a decoder held open for the whole run). The windows are cut on the frame
// grid, between pieces or inside one where a window may begin (VideoPiece::splitEnd), each with
// a bounded number of clips, and together cover every frame of the timeline exactly once. Pure
// functions; no failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "planner/planner.h"
#include "render/media_probe.h"

namespace dr {

struct SegmentBounds {
  // Segment above this many video clips...
  std::size_t segmentAboveClips = 4;
  // ...or above this many seconds of timeline.
  double segmentAboveSeconds = 10;
  // Video clips (inputs) in one window at most: each holds a 1080p decoder (about 25 MB).
  std::size_t maxWindowClips = 8;
  // A window is closed once it reaches this many seconds (inside a clip where it may be split,
  // else at the clip's end)...
  double windowSeconds = 20;
  // ...or its share of the timeline over the slots, when that is shorter, but not below this.
  double minWindowSeconds = 2;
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

bool shouldSegment(const CutLayout& layout, const SegmentBounds& bounds);

// Consecutive windows over `pieces` (which cover [0, end) in order). A piece is split where a
// window reaches windowSeconds, unless less than a quarter of that would be left of it.
std::vector<FrameWindow> chooseWindows(const std::vector<VideoPiece>& pieces, std::int64_t fps,
                                       const SegmentBounds& bounds);

// The sample rate of the whole render's mix, as FFmpeg settles it for the graph of one run
// whose segments read `sounds` in mix order (absent: unknown): a segment decoded as planar
// float fixes the mix at its rate, the first one that does; without one, the mix takes the
// rate of the converter negotiated last, the last segment's. The AAC encoder then takes the
// supported rate nearest to it. 48 kHz when nothing is known.
std::int64_t mixSampleRate(const std::vector<std::optional<SoundFormat>>& sounds);

// Encoder threads of one window: x264 veryfast at 1080p keeps about four cores busy, and its
// own default (1.5 per core) doubles a window's memory for no speed.
inline constexpr int kWindowEncoderThreads = 4;

// How many windows are encoded at once on a machine with `cores` cores: one x264 encode keeps
// about four cores busy, and every window holds its own decoders and encoder in memory.
std::size_t windowConcurrency(unsigned cores);

}  // namespace dr
