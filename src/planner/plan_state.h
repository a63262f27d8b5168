// Working state of one run's plan, shared by the planner's passes (frame, video, text, audio).
// Owned by planPart; discarded when it returns. Not for callers of the planner.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cut/cut.h"
#include "planner/planner.h"
#include "planner/text_clip.h"
#include "planner/titles_path.h"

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
};

// One text clip of the text pass, read once per render: drawn by drawtext, or, when titleName
// is set, overlaid as the pre-rendered title of that file.
struct TextOverlay {
  TextClipFields fields;
  std::optional<TitlePath> path;
  std::string fontFile;   // drawn text only
  std::string titleName;  // the title's file in the title directory, "" for drawn text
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

// Reads every eligible text clip of the visible "text" and "overlay" tracks for an output of
// `format` at `fps`, in track and clip order, filing the titles in inputs.motion. Fails only on
// malformed keyframes.
[[nodiscard]] std::expected<std::vector<TextOverlay>, Error> layoutTextOverlays(
    const Cut& cut, const CutRenderInputs& inputs, const VideoFormat& format, std::int64_t fps);

// Draws the overlays that the planned part shows onto state.videoOutputLabel (a title adds its
// encoder input).
void appendOverlays(const std::vector<TextOverlay>& overlays, const CutRenderInputs& inputs,
                    PlanState& state);

// The text pass of one run over the whole timeline: layoutTextOverlays, then appendOverlays.
[[nodiscard]] Status appendTextOverlays(const Cut& cut, const CutRenderInputs& inputs,
                                        PlanState& state);

}  // namespace dr
