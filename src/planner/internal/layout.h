// The planner's part of a CutLayout: what the plan of each run of a render reads, made once.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "cut/cut.h"
#include "planner/internal/input_walk.h"
#include "planner/internal/video.h"
#include "planner/plan_state.h"

namespace dr {

struct LayoutDetail {
  PlannedInputs planned;                // start-sorted, pointing into the laid-out Cut
  std::vector<ClipPlacement> placed;    // the video clips that show frames
  std::vector<std::size_t> heardVideo;  // planned.video clips whose own sound is heard
  ColorGradingSettings master;          // the document's grading
  std::vector<TextOverlay> overlays;    // in track and clip order
  bool seekInputs = false;              // the inputs the layout was made for seek
  // By planned.video clip: where its frames lie on its file's clock, for runs that begin inside
  // it (allowSplits); empty or none: no run does.
  std::vector<std::optional<ClipClock>> clocks;
};

}  // namespace dr
