#include "planner/internal/audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "planner/internal/audio_effects.h"
#include "planner/internal/audio_fades.h"
#include "planner/internal/flag.h"
#include "planner/internal/rounding.h"

namespace dr {
namespace {

// Volumes above this are written as percentages.
constexpr double kPercentVolumeAbove = 2;

// The mix of all segments into one planar-float stereo stream exactly as long as the timeline.
// The mix is stamped again by its sample count before the pad: after echo, FFmpeg 5.1 can hand
// on frames without timestamps (an echo tail with nothing before it, amix once its first input
// ends), and the pad and trim then end the sound at its last real sample. The padding is
// bounded (whole_dur): FFmpeg 5.1 can stall for good on an endless apad when several inputs
// read deep into the same file, the video waiting while silence piles up.
std::string mixFilter(const std::vector<std::string>& labels, double timelineDuration) {
  const std::string finish = fmt::format(
      "aformat=sample_fmts=fltp:channel_layouts=stereo,asetpts=N/SR/TB,apad=whole_dur={0:.6f},"
      "atrim=duration={0:.6f}[aout]",
      timelineDuration);
  if (labels.size() == 1) return fmt::format("[{}]{}", labels.front(), finish);
  std::string inputs;
  for (const std::string& label : labels) inputs += fmt::format("[{}]", label);
  return fmt::format("{}amix=inputs={}:duration=longest:normalize=0,{}", inputs, labels.size(),
                     finish);
}

// A window of the mix, sample for sample as in the whole mix: the sum of the same chains (a
// clip outside the window adds only zeros there), counted in samples from the origin.
std::string windowMixFilter(const std::vector<std::string>& labels, const SoundWindow& window) {
  const std::int64_t origin = window.originMs * window.sampleRate / 1000;
  const std::int64_t start = window.startSample - origin;
  const std::int64_t end = window.endSample - origin;
  const std::string format = fmt::format(
      "aformat=sample_fmts=fltp:sample_rates={}:channel_layouts=stereo", window.sampleRate);
  if (labels.empty()) {
    return fmt::format("anullsrc=r={}:cl=stereo,atrim=end_sample={},{}[aout]", window.sampleRate,
                       end - start, format);
  }
  const std::string finish = fmt::format(
      "{},asetpts=N/SR/TB,apad=whole_len={},atrim=start_sample={}:end_sample={},"
      "asetpts=PTS-STARTPTS[aout]",
      format, end, start, end);
  if (labels.size() == 1) return fmt::format("[{}]{}", labels.front(), finish);
  std::string inputs;
  for (const std::string& label : labels) inputs += fmt::format("[{}]", label);
  return fmt::format("{}amix=inputs={}:duration=longest:normalize=0,{}", inputs, labels.size(),
                     finish);
}

// Seconds an effect's tail (echo, reverb) may sound after its clip.
constexpr double kEffectTailSeconds = 5;

}  // namespace

bool soundInWindow(const Clip& clip, double from, double to) {
  const double start = static_cast<double>(delayMs(clip.start)) / 1000;
  return start < to && start + clipDuration(clip) + kEffectTailSeconds > from;
}

std::int64_t delayMs(double start) { return roundToInt64(std::max(0.0, start) * 1000); }

double effectiveVolume(std::optional<double> volume) {
  if (!volume || !std::isfinite(*volume) || *volume < 0) return 1;
  const double v = *volume > kPercentVolumeAbove ? *volume / 100 : *volume;
  return std::clamp(v, 0.0, 1.0);
}

bool audioTrackAudible(const Track& track, std::string_view soloTrackID) {
  if (track.kind != "audio" || isSet(track.hidden) || isSet(track.muted)) return false;
  return soloTrackID.empty() || track.id == soloTrackID;
}

ExtractedAudioIndex indexExtractedAudio(const Timeline& timeline, std::string_view soloTrackID) {
  ExtractedAudioIndex index;
  if (!timeline.tracks) return index;
  for (const Track& track : *timeline.tracks) {
    if (!audioTrackAudible(track, soloTrackID) || !track.clips) continue;
    for (const Clip& clip : *track.clips) {
      if (isSet(clip.hidden)) continue;
      if (!clip.extracted_from_clip_id.empty()) index.clip_ids.insert(clip.extracted_from_clip_id);
      if (!clip.extracted_from_media_id.empty()) {
        index.media_ids.insert(clip.extracted_from_media_id);
      }
    }
  }
  return index;
}

bool cutHasExtractedAudioForVideo(const ExtractedAudioIndex& index, std::string_view clipID,
                                  std::string_view mediaID) {
  return (!clipID.empty() && index.clip_ids.contains(clipID)) ||
         (!mediaID.empty() && index.media_ids.contains(mediaID));
}

void appendAudioSegment(const RenderInput& input, int inputIndex, double gain,
                        std::vector<std::string>& filters, std::vector<std::string>& labels,
                        std::int64_t originMs, std::int64_t sampleRate) {
  const Clip& clip = *input.clip;
  const double d = clipDuration(clip);
  if (d <= 0 || gain <= 0) return;
  std::string chain =
      fmt::format("atrim=start={:.3f}:duration={:.3f},asetpts=PTS-STARTPTS,volume={:.4f}",
                  std::max(0.0, clip.in), d, gain);
  if (std::string effects = buildAudioEffectFilterChain(parseClipAudioEffects(clip));
      !effects.empty()) {
    chain += ',' + effects;
  }
  if (std::string fades = buildAudioFadeFilterChain(d, clip.audio ? &*clip.audio : nullptr);
      !fades.empty()) {
    chain += ',' + fades;
  }
  chain += fmt::format(",adelay=delays={}:all=1", delayMs(clip.start) - originMs);
  if (sampleRate > 0) chain += fmt::format(",aformat=sample_rates={}", sampleRate);
  std::string label = fmt::format("a{}_timed", labels.size());
  filters.push_back(fmt::format("[{}:a]{}[{}]", inputIndex, chain, label));
  labels.push_back(std::move(label));
}

std::vector<std::size_t> heardVideoClips(const Cut& cut, const PlannedInputs& planned,
                                         std::string_view soloTrackID,
                                         const std::function<bool(const RenderInput&)>& sounds) {
  std::vector<std::size_t> heard;
  const ExtractedAudioIndex extracted = indexExtractedAudio(*cut.data.timeline, soloTrackID);
  for (std::size_t i = 0; i < planned.video.size(); ++i) {
    const RenderInput& input = planned.video[i];
    if (cutHasExtractedAudioForVideo(extracted, input.clip->id, input.clip->media_id)) continue;
    if (!input.path.empty() && sounds(input)) heard.push_back(i);
  }
  return heard;
}

std::vector<std::string> appendAudioPass(const PlannedInputs& planned,
                                         const std::vector<std::size_t>& heardVideo,
                                         const RunInputs& indexes, PlanState& state,
                                         const std::optional<SoundWindow>& window) {
  std::vector<std::string> labels;
  const std::int64_t origin = window ? window->originMs : 0;
  // A window's segments reach the mix at its rate, as they do in the whole render's mix (whose
  // rate the first of them sets).
  const std::int64_t rate = window ? window->sampleRate : 0;
  for (std::size_t i = 0; i < planned.audio.size(); ++i) {
    if (indexes.audio[i] < 0) continue;
    const RenderInput& input = planned.audio[i];
    appendAudioSegment(input, indexes.audio[i], input.trackVolume, state.filters, labels, origin,
                       rate);
  }
  for (const std::size_t i : heardVideo) {
    if (indexes.video[i] < 0) continue;
    appendAudioSegment(planned.video[i], indexes.video[i], 1, state.filters, labels, origin, rate);
  }
  if (window) {
    state.filters.push_back(windowMixFilter(labels, *window));
  } else if (!labels.empty()) {
    state.filters.push_back(mixFilter(labels, state.timelineDuration));
  }
  return labels;
}

}  // namespace dr
