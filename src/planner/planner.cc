// planCutFFmpeg: the order of the planning steps, the output format, the timeline's length,
// the overlap rule for video clips and the output options.
#include "planner/planner.h"

#include <fmt/format.h>

#include <algorithm>

#include "planner/internal/audio.h"
#include "planner/internal/flag.h"
#include "planner/internal/input_walk.h"
#include "planner/internal/plan_debug.h"
#include "planner/internal/rounding.h"
#include "planner/internal/video.h"
#include "planner/plan_state.h"

namespace dr {
namespace {

// Video clips may overlap by this much (seconds) before the export is refused.
constexpr double kOverlapTolerance = 0.001;

VideoFormat selectOutputFormat(const std::optional<VideoFormat>& documentFormat) {
  VideoFormat format;
  if (documentFormat) {
    logFormat(*documentFormat);
    format = *documentFormat;
  }
  if (format.width <= 0 || format.height <= 0) {
    format.width = kDefaultFrameWidth;
    format.height = kDefaultFrameHeight;
  }
  if (format.aspect_ratio <= 0) {
    format.aspect_ratio = static_cast<double>(format.width) / static_cast<double>(format.height);
  }
  if (format.name.empty()) format.name = kDefaultFrameName;
  logFormatSelected(format);
  return format;
}

// The latest end of a visible clip with a length, on any visible track.
[[nodiscard]] std::expected<double, Error> timelineDuration(const Timeline& timeline) {
  double end = 0;
  bool any = false;
  static const std::vector<Track> kNoTracks;
  for (const Track& track : timeline.tracks ? *timeline.tracks : kNoTracks) {
    if (isSet(track.hidden) || !track.clips) continue;
    for (const Clip& clip : *track.clips) {
      const double d = clipDuration(clip);
      if (isSet(clip.hidden) || d <= 0) continue;
      end = any ? std::max(end, clip.start + d) : clip.start + d;
      any = true;
    }
  }
  if (!any || end <= 0) return Failf("timeline has no renderable duration");
  return end;
}

void sortByStart(std::vector<RenderInput>& inputs) {
  std::stable_sort(inputs.begin(), inputs.end(), [](const RenderInput& a, const RenderInput& b) {
    return a.clip->start < b.clip->start;
  });
}

// Video clips of all visible tracks form one sequence; they must not overlap.
[[nodiscard]] Status checkOverlap(const std::vector<RenderInput>& video) {
  for (std::size_t i = 1; i < video.size(); ++i) {
    const Clip& previous = *video[i - 1].clip;
    const double previousEnd = std::max(0.0, previous.start) + clipDuration(previous);
    const double currentStart = std::max(0.0, video[i].clip->start);
    if (currentStart < previousEnd - kOverlapTolerance) {
      return Failf(
          "video clips overlap between {:.3f}s and {:.3f}s across visible video tracks; hide or "
          "move one before exporting",
          currentStart, previousEnd);
    }
  }
  return {};
}

std::int64_t frameRate(const Timeline& timeline) {
  return timeline.fps >= 1 ? timeline.fps : kDefaultFrameFps;
}

OutputOptions outputOptions(const CutRenderInputs& inputs, bool hasAudio, const PlanState& state) {
  OutputOptions output;
  output.videoEncoder = inputs.encoder;
  output.rate = {"-r", fmt::format("{}", state.fps)};
  output.container = {"-movflags", "+faststart"};
  output.size = {"-s", fmt::format("{}x{}", state.format.width, state.format.height)};
  if (hasAudio) output.audioEncoder = {"-c:a", "aac", "-b:a", "128k"};
  return output;
}

// The clips whose inputs the planned part reads.
std::vector<RenderInput*> chosenInputs(PlannedInputs& planned,
                                       const std::vector<ClipPlacement>& placed,
                                       const std::vector<RenderInput*>& heardVideo,
                                       const PlanScope& scope, std::int64_t fps) {
  std::vector<RenderInput*> chosen;
  switch (scope.part) {
    case PlanScope::Part::kAll:
      for (RenderInput& input : planned.video) chosen.push_back(&input);
      for (RenderInput& input : planned.audio) chosen.push_back(&input);
      break;
    case PlanScope::Part::kVideoWindow:
      for (const ClipPlacement& p : placed) {
        if (p.startFrame >= scope.startFrame && p.endFrame <= scope.endFrame) {
          chosen.push_back(&planned.video[p.k]);
        }
      }
      break;
    case PlanScope::Part::kAudio:
      for (RenderInput& input : planned.audio) chosen.push_back(&input);
      chosen.insert(chosen.end(), heardVideo.begin(), heardVideo.end());
      break;
    case PlanScope::Part::kAudioWindow:
      const double from = static_cast<double>(scope.startFrame) / static_cast<double>(fps);
      const double to = static_cast<double>(scope.endFrame) / static_cast<double>(fps);
      for (RenderInput& input : planned.audio) {
        if (soundInWindow(*input.clip, from, to)) chosen.push_back(&input);
      }
      for (RenderInput* input : heardVideo) {
        if (soundInWindow(*input->clip, from, to)) chosen.push_back(input);
      }
      break;
  }
  return chosen;
}

// Samples of the timeline before time t at the window rate, as atrim counts them.
std::int64_t samplesBefore(double seconds) {
  const std::int64_t us = roundToInt64(seconds * 1e6);
  return (us * kWindowSampleRate + 500'000) / 1'000'000;
}

// Where a sound window's mix starts and which samples it keeps. The last window runs on to the
// timeline's end, so that the sound is exactly as long as the timeline.
SoundWindow soundWindow(const PlanScope& scope, std::int64_t fps, std::int64_t timelineEnd,
                        double timelineDuration, const std::vector<RenderInput*>& chosen) {
  SoundWindow window;
  window.startSample = scope.startFrame * kWindowSampleRate / fps;
  window.endSample = scope.endFrame >= timelineEnd ? samplesBefore(timelineDuration)
                                                   : scope.endFrame * kWindowSampleRate / fps;
  window.originMs = scope.startFrame * 1000 / fps;
  for (const RenderInput* input : chosen) {
    window.originMs = std::min(window.originMs, delayMs(input->clip->start));
  }
  return window;
}

// A window's stream on the timeline's clock for the text, then from frame 0 for the encoder.
// Timestamps are set from frame numbers, so every frame keeps its slot on the frame grid.
void shiftWindowToTimeline(PlanState& state) {
  state.filters.push_back(
      fmt::format("[outv]settb=1/{},setpts=N+{}[outv_window]", state.fps, state.scope.startFrame));
  state.videoOutputLabel = "outv_window";
}
void shiftWindowToZero(PlanState& state) {
  state.filters.push_back(
      fmt::format("[{}]settb=1/{},setpts=N[vwin]", state.videoOutputLabel, state.fps));
  state.videoOutputLabel = "vwin";
}

}  // namespace

bool inPlannedWindow(const PlanState& state, double start, double end) {
  if (state.scope.part != PlanScope::Part::kVideoWindow) return true;
  // One frame of slack either side: a clip drawn on no frame of the window changes nothing.
  const double frame = 1.0 / static_cast<double>(state.fps);
  const double from = static_cast<double>(state.scope.startFrame) * frame;
  const double to = static_cast<double>(state.scope.endFrame) * frame;
  return start < to + frame && end > from - frame;
}

std::string filterGraph(const FFmpegPlan& plan) {
  return fmt::format("{}", fmt::join(plan.filters, ";"));
}

std::vector<std::string> planArguments(const FFmpegPlan& plan, const std::string& graphScript) {
  std::vector<std::string> args = {"-y"};
  for (const PlanInput& input : plan.inputs) {
    args.insert(args.end(), input.options.begin(), input.options.end());
    args.insert(args.end(), {"-i", input.path});
  }
  if (graphScript.empty()) {
    args.insert(args.end(), {"-filter_complex", filterGraph(plan)});
  } else {
    args.insert(args.end(), {"-filter_complex_script", graphScript});
  }
  for (const std::string& map : plan.maps) args.insert(args.end(), {"-map", map});
  for (const auto* options : {&plan.output.videoEncoder, &plan.output.rate, &plan.output.container,
                              &plan.output.size, &plan.output.audioEncoder}) {
    args.insert(args.end(), options->begin(), options->end());
  }
  args.push_back(plan.outputPath);
  return args;
}

std::expected<FFmpegPlan, Error> planCut(const Cut& cut, const std::string& outputPath,
                                         const CutRenderInputs& inputs, const PlanScope& scope) {
  if (!cut.data.timeline) return Failf("cut timeline is missing");
  const Timeline& timeline = *cut.data.timeline;
  logOverview(cut);

  PlanState state;
  state.scope = scope;
  state.format = selectOutputFormat(cut.data.format);
  auto duration = timelineDuration(timeline);
  if (!duration) return std::unexpected(std::move(duration.error()));
  state.timelineDuration = *duration;

  const std::string solo = soloAudioTrackID(timeline);
  auto planned = walkInputs(cut, inputs, solo, state);
  if (!planned) return std::unexpected(std::move(planned.error()));
  sortByStart(planned->video);
  sortByStart(planned->audio);
  if (planned->video.empty()) {
    logSortedClips(*planned, state.timelineDuration);
    return Failf("no video clips found in timeline");
  }
  if (Status s = checkOverlap(planned->video); !s) return std::unexpected(std::move(s.error()));

  state.fps = frameRate(timeline);
  const std::int64_t timelineEnd = frameAt(state.timelineDuration, state.fps);
  const std::vector<ClipPlacement> placed = placeVideoClips(planned->video, state.fps, timelineEnd);
  const bool soundWindowed = scope.part == PlanScope::Part::kAudioWindow;
  const bool wantsVideo =
      scope.part == PlanScope::Part::kAll || scope.part == PlanScope::Part::kVideoWindow;
  const bool wantsAudio = scope.part != PlanScope::Part::kVideoWindow;
  const std::vector<RenderInput*> heardVideo =
      wantsAudio ? heardVideoClips(cut, *planned, solo, inputs) : std::vector<RenderInput*>{};
  const std::vector<RenderInput*> chosen =
      chosenInputs(*planned, placed, heardVideo, scope, state.fps);
  std::optional<SoundWindow> window;
  if (soundWindowed) {
    window = soundWindow(scope, state.fps, timelineEnd, state.timelineDuration, chosen);
  }
  assignInputs(chosen, inputs, state);
  logSortedClips(*planned, state.timelineDuration);

  FFmpegPlan plan;
  if (placed.empty()) return Failf("no renderable video clips found in timeline");
  if (wantsVideo) {
    if (Status s = appendVideoStream(planned->video, cut.data.color_grading, state); !s) {
      return std::unexpected(std::move(s.error()));
    }
    if (scope.part == PlanScope::Part::kVideoWindow) shiftWindowToTimeline(state);
    if (Status s = appendTextOverlays(cut, inputs, state); !s) {
      return std::unexpected(std::move(s.error()));
    }
    if (scope.part == PlanScope::Part::kVideoWindow) shiftWindowToZero(state);
    plan.maps.push_back(fmt::format("[{}]", state.videoOutputLabel));
  }
  // A sound window always has sound, silence when no clip sounds in it.
  const bool hasAudio =
      wantsAudio && (!appendAudioPass(*planned, heardVideo, state, window).empty() || window);
  if (hasAudio) plan.maps.push_back("[aout]");

  plan.inputs = std::move(state.inputs);
  plan.filters = std::move(state.filters);
  plan.output = outputOptions(inputs, hasAudio, state);
  plan.outputPath = outputPath;
  plan.fps = state.fps;
  plan.timelineDuration = state.timelineDuration;
  plan.totalFrames = timelineEnd;
  plan.pieces = videoPieces(placed, timelineEnd);
  plan.videoClips = placed.size();
  plan.hasAudio = hasAudio;
  if (debugEnabled()) logFinal(planArguments(plan), plan.filters.size());
  return plan;
}

std::expected<std::vector<std::string>, Error> planCutFFmpeg(const Cut& cut,
                                                             const std::string& outputPath,
                                                             const CutRenderInputs& inputs) {
  auto plan = planCut(cut, outputPath, inputs);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return planArguments(*plan);
}

}  // namespace dr
