// The input walk: which clips of the video and audio tracks are rendered, each bound to the
// local file it reads. Media files are resolved once per URL; the encoder inputs are added per
// run (appendClipInput).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cut/cut.h"
#include "planner/plan_state.h"
#include "planner/planner.h"

namespace dr {

// One rendered clip and its file.
struct RenderInput {
  const Clip* clip = nullptr;  // points into the planned Cut
  // Audio-track clips: the final gain (clip volume x track volume). Video clips: 0.
  double trackVolume = 0;
  // The local file the clip reads (as the resolver returned it).
  std::string path;
  // Position in the walk: a run numbers its inputs in this order, and the whole render's run
  // gives the clip this input index.
  int walkPosition = 0;
  // Video clips: where the source's last frame starts, when known.
  std::optional<double> lastVideoFrame;
};

struct PlannedInputs {
  std::vector<RenderInput> video;
  std::vector<RenderInput> audio;
};

// The encoder input index of each audio-track clip and each video clip in one run, -1 for the
// clips it does not read.
struct RunInputs {
  std::vector<int> audio;
  std::vector<int> video;
};

// The id of the first audio track marked solo, or "" when none is.
std::string soloAudioTrackID(const Timeline& timeline);

// Visits the tracks and clips in document order and binds each rendered clip to its file,
// emitting each clip's input event under its walk position. Fails on a clip whose media is
// missing from the cut or whose file the resolver refuses, wrapping the resolver's error with
// the media URL.
[[nodiscard]] std::expected<PlannedInputs, Error> walkInputs(const Cut& cut,
                                                             const CutRenderInputs& inputs,
                                                             const std::string& soloTrackID);

// Adds the encoder input of a clip's file, opened `seekSeconds` into it when that is positive
// (with inputs.seekInputs), and returns its index.
int appendClipInput(const CutRenderInputs& inputs, const RenderInput& input, double seekSeconds,
                    PlanState& state);

}  // namespace dr
