// Working state of one planning run, shared by the planner's passes (frame, video, text,
// audio). Owned by planCutFFmpeg; discarded when it returns. Not for callers of the planner.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "cut/cut.h"
#include "planner/planner.h"

namespace dr {

struct PlanState {
  // Encoder inputs so far, in index order.
  std::vector<PlanInput> inputs;
  // The part of the render being planned.
  PlanScope scope;
  // Filter chains of the graph, joined with ";" at the end.
  std::vector<std::string> filters;
  // Next encoder input index.
  int inputCount = 0;
  // The selected output format, defaults filled.
  VideoFormat format;
  std::int64_t fps = 30;
  double timelineDuration = 0;
  // Label of the current top of the video stream.
  std::string videoOutputLabel = "outv";
  int textOverlayIndex = 0;
  // Media URL to resolved local path.
  std::unordered_map<std::string, std::string> resolvedPaths;
};

// Adds one encoder input reading `path` to state.inputs and returns its index (the next
// state.inputCount). With inputs.localOnly the input is pinned to the file protocol and, when
// the extension names one, to its input format. A positive `seekSeconds` starts the input there.
// Media inputs get inputs.decoderThreads.
int appendEncoderInput(const CutRenderInputs& inputs, const std::string& path, PlanState& state,
                       PlanInput::Kind kind, double seekSeconds = 0);

// Whether the window being planned shows any of the timeline's time [start, end) (seconds);
// always true outside a window.
bool inPlannedWindow(const PlanState& state, double start, double end);

// The text pass: draws every eligible text clip of the visible "text" and "overlay" tracks
// onto state.videoOutputLabel, or turns it into a pre-rendered title when inputs.motion is
// set (adding the title's encoder input to state.args). Fails only on malformed keyframes.
[[nodiscard]] Status appendTextOverlays(const Cut& cut, const CutRenderInputs& inputs,
                                        PlanState& state);

}  // namespace dr
