// The video stream: one chain per video clip (trim, fit to the frame, grade, fade, cut to its
// frame count), black filler before, between and after the clips, joined into "outv".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cut/cut.h"
#include "planner/internal/input_walk.h"
#include "planner/plan_state.h"

namespace dr {

// Scales `input` until it covers the output frame, crops it to the frame with the window at
// x and y percent of the surplus, and converts it to square pixels, fps and yuv420p, writing
// "v<index>_scaled". `fpsOptions` follow "fps=<fps>" (e.g. ":start_time=2"), "" for none.
std::string cutFrameFilter(const std::string& input, const VideoFormat& format, double x, double y,
                           std::int64_t fps, int index, std::string_view fpsOptions = "");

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

// Whether the clip's in point lies past its source's last frame (as far as that is known), so
// that it would show nothing of it.
bool showsNothingOfItsSource(const RenderInput& input);

// The frames of each start-sorted video clip that yields any; skipped clips are left out. A
// clip that shows nothing of its source is left out too, so that its frames are black like a
// gap, with one debug event naming it.
std::vector<ClipPlacement> placeVideoClips(const std::vector<RenderInput>& videoInputs,
                                           std::int64_t fps, std::int64_t timelineEnd);

// The pieces of the stream: gaps, clips and the tail up to timelineEnd. A clip's piece is split
// only where `clocks` (by clip, may be empty) let a run show it from there.
std::vector<VideoPiece> videoPieces(const std::vector<RenderInput>& videoInputs,
                                    const std::vector<ClipPlacement>& placed,
                                    const std::vector<std::optional<ClipClock>>& clocks,
                                    std::int64_t fps, std::int64_t timelineEnd);

// Where clip `input`'s first frame lies on its file's clock, from the times of its frames
// around its in point, as the clip's trim finds it; none when no frame there is at or after
// the in point.
std::optional<ClipClock> clipClock(const RenderInput& input, const FrameTimes& times);

// Where the run that shows clip frames [offset, ...) of `input` opens its source.
double pieceSeekSeconds(const RenderInput& input, std::int64_t offset, std::int64_t fps);

// Appends the video chains of the placed clips that the planned part shows (state.scope: the
// whole timeline, or a window, which may begin inside a clip with a clock) to state.filters,
// ending in "outv". `indexes` are the clips' encoder inputs (RunInputs::video).
void appendVideoStream(const std::vector<RenderInput>& videoInputs,
                       const std::vector<ClipPlacement>& placed,
                       const std::vector<std::optional<ClipClock>>& clocks,
                       const std::vector<int>& indexes, const ColorGradingSettings& master,
                       PlanState& state);

}  // namespace dr
