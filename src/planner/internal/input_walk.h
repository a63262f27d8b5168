// The input walk: which clips of the video and audio tracks are rendered, each bound to an
// encoder input of its own. Media files are resolved once per URL.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/error.h"
#include "cut/cut.h"
#include "planner/plan_state.h"
#include "planner/planner.h"

namespace dr {

// One clip bound to an encoder input.
struct RenderInput {
  const Clip* clip = nullptr;  // points into the planned Cut
  int inputIndex = -1;         // -1 until the input is assigned (assignInputs)
  // Audio-track clips: the final gain (clip volume x track volume). Video clips: 0.
  double trackVolume = 0;
  // The local file the input reads (as the resolver returned it).
  std::string path;
  // The input starts at the clip's in point ("-ss"), so the chains trim from 0.
  bool seeked = false;
  // Position in the walk: inputs are numbered in this order.
  int walkPosition = 0;
};

// Where the clip's chains trim its source from: its in point (0 when negative), or 0 when the
// input already starts there.
double sourceTrimStart(const RenderInput& input);

struct PlannedInputs {
  std::vector<RenderInput> video;
  std::vector<RenderInput> audio;
};

// The id of the first audio track marked solo, or "" when none is.
std::string soloAudioTrackID(const Timeline& timeline);

// Visits the tracks and clips in document order and binds each rendered clip to its file (no
// input is added yet: see assignInputs). Fails on a clip whose media is missing from the cut or
// whose file the resolver refuses, wrapping the resolver's error with the media URL.
[[nodiscard]] std::expected<PlannedInputs, Error> walkInputs(const Cut& cut, const CutRenderInputs& inputs,
                                               const std::string& soloTrackID, PlanState& state);

// Adds an encoder input for each of `chosen` in walk order and sets its inputIndex.
void assignInputs(std::vector<RenderInput*> chosen, const CutRenderInputs& inputs,
                  PlanState& state);

}  // namespace dr
