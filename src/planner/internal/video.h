// The video stream: one chain per video clip (trim, fit to the frame, grade, fade, cut to its
// frame count), black filler before, between and after the clips, joined into "outv".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "cut/cut.h"
#include "planner/internal/input_walk.h"
#include "planner/plan_state.h"

namespace dr {

// Scales `input` until it covers the output frame, crops it to the frame with the window at
// x and y percent of the surplus, and converts it to square pixels, fps and yuv420p, writing
// "v<index>_scaled".
std::string cutFrameFilter(const std::string& input, const VideoFormat& format, double x, double y,
                           std::int64_t fps, int index);

// A black source of `frames` frames of the output size under `label`.
std::string blackFiller(const VideoFormat& format, std::int64_t fps, std::int64_t frames,
                        const std::string& label);

// Where a rendered video clip lies: videoInputs[k] covers frames [startFrame, endFrame), after
// black from gapStart (gapStart == startFrame: no gap).
struct ClipPlacement {
  std::size_t k = 0;
  std::int64_t gapStart = 0;
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;
};

// The frames of each start-sorted video clip that yields any; skipped clips are left out.
std::vector<ClipPlacement> placeVideoClips(const std::vector<RenderInput>& videoInputs,
                                           std::int64_t fps, std::int64_t timelineEnd);

// The pieces of the stream: gaps, clips and the tail up to timelineEnd.
std::vector<VideoPiece> videoPieces(const std::vector<ClipPlacement>& placed,
                                    std::int64_t timelineEnd);

// Appends the video chains for the start-sorted `videoInputs` to state.filters, ending in
// "outv". Fails when no clip yields a frame. In a video window (state.scope) only the pieces
// inside the window are planned; the clips inside must have their inputs.
[[nodiscard]] Status appendVideoStream(const std::vector<RenderInput>& videoInputs,
                                       const ColorGradingSettings& master, PlanState& state);

}  // namespace dr
