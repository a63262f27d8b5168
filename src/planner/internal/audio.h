// The audio mix: which clips are heard and with which gain, one placed chain per clip (trim,
// gain, effects, fades, delay), and their mix into one stereo stream "aout" exactly as long as
// the timeline.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cut/cut.h"
#include "planner/internal/input_walk.h"
#include "planner/plan_state.h"

namespace dr {

// A track's or clip's volume as a gain in 0..1: 1 when absent, negative or not finite; values
// above 2 are percentages.
double effectiveVolume(std::optional<double> volume);

// An audio track that is visible, not muted and allowed by the solo choice (volume aside).
bool audioTrackAudible(const Track& track, std::string_view soloTrackID);

// The video clips whose sound the document holds as an extracted copy on an audible audio
// track. Built once per run.
struct ExtractedAudioIndex {
  std::unordered_set<std::string_view> clip_ids;
  std::unordered_set<std::string_view> media_ids;
};
ExtractedAudioIndex indexExtractedAudio(const Timeline& timeline, std::string_view soloTrackID);

// True when a visible clip on an audible audio track was extracted from the video clip
// `clipID` or from its media `mediaID`. Empty ids link nothing.
bool cutHasExtractedAudioForVideo(const ExtractedAudioIndex& index, std::string_view clipID,
                                  std::string_view mediaID);

// Appends "[<inputIndex>:a]...[a<m>_timed]" for the input's clip at `gain` to `filters` and
// its label to `labels` (m = labels.size()); nothing when the clip has no length or the gain
// is 0. The clip is delayed to its start less `originMs` (a sound window's mix starts there);
// a positive `sampleRate` brings it to that rate.
void appendAudioSegment(const RenderInput& input, int inputIndex, double gain,
                        std::vector<std::string>& filters, std::vector<std::string>& labels,
                        std::int64_t originMs = 0, std::int64_t sampleRate = 0);

// A sound window: the mix starts at originMs of the timeline (a whole millisecond, at or
// before the window and every clip it mixes) and keeps samples [startSample, endSample) of the
// timeline at sampleRate.
struct SoundWindow {
  std::int64_t originMs = 0;
  std::int64_t startSample = 0;
  std::int64_t endSample = 0;
  std::int64_t sampleRate = 48000;
};

// A clip's delay on the timeline in whole milliseconds (a negative start counts as 0).
std::int64_t delayMs(double start);

// Whether a clip's sound reaches into the window [from, to) (seconds of the timeline); an
// effect's tail may outlast the clip by a few seconds.
bool soundInWindow(const Clip& clip, double from, double to);

// The start-sorted video clips (indexes into planned.video) whose own sound is heard: no
// extracted copy replaces it and `sounds` says that their file has an audio stream.
std::vector<std::size_t> heardVideoClips(const Cut& cut, const PlannedInputs& planned,
                                         std::string_view soloTrackID,
                                         const std::function<bool(const RenderInput&)>& sounds);

// Appends the segments of the audio-track clips, then of the heard video clips' own sound
// (those with an input in `indexes`), and the mix into "aout". Returns the segment labels; none
// means the render has no audio.
std::vector<std::string> appendAudioPass(const PlannedInputs& planned,
                                         const std::vector<std::size_t>& heardVideo,
                                         const RunInputs& indexes, PlanState& state,
                                         const std::optional<SoundWindow>& window = {});

}  // namespace dr
