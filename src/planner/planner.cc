// planCutFFmpeg: the order of the planning steps, the output format, the timeline's length,
// the overlap rule for video clips and the output options.
#include "planner/planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "grading/color_grading.h"
#include "planner/internal/audio.h"
#include "planner/internal/flag.h"
#include "planner/internal/input_walk.h"
#include "planner/internal/layout.h"
#include "planner/internal/plan_debug.h"
#include "planner/internal/rounding.h"
#include "planner/internal/video.h"
#include "planner/plan_state.h"

namespace dr {
namespace {

// Video clips may overlap by this much (seconds) before the export is refused.
constexpr double kOverlapTolerance = 0.001;

// Repairs each field on its own, starting from the document's format or, without one, a
// default-constructed one. Width and height are replaced as a pair: 1920x0 becomes the default
// frame size, not 1920 by the default height.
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
  // Comes after the size is settled, so a missing ratio follows the size really used: 1920x1080
  // gives about 1.778. A positive ratio from the document is kept even when its size was replaced.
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
  // An empty list to stand in for absent tracks. As a named object it lets the loop run over the
  // tracks in place; a temporary here would make the conditional copy them.
  static const std::vector<Track> kNoTracks;
  for (const Track& track : timeline.tracks ? *timeline.tracks : kNoTracks) {
    if (isSet(track.hidden) || !track.clips) continue;
    for (const Clip& clip : *track.clips) {
      const double d = clipDuration(clip);
      if (isSet(clip.hidden) || d <= 0) continue;
      // The timeline ends at the latest clip end, not the sum of lengths: clips at 0 to 4 and 3 to
      // 10 give 10. A lone clip from -5 to -3 leaves a negative end, which fails below like an
      // empty timeline.
      end = any ? std::max(end, clip.start + d) : clip.start + d;
      any = true;
    }
  }
  if (!any || end <= 0) return Failf("timeline has no renderable duration");
  return end;
}

// Stable, so clips with the same start keep the order they came in and the plan is the same for
// each run.
void sortByStart(std::vector<RenderInput>& inputs) {
  std::stable_sort(inputs.begin(), inputs.end(), [](const RenderInput& a, const RenderInput& b) {
    return a.clip->start < b.clip->start;
  });
}

// Video clips of all visible tracks form one sequence; they must not overlap.
[[nodiscard]] Status checkOverlap(const std::vector<RenderInput>& video) {
  // Comparing neighbours is enough only because the list is already sorted by start. An empty list
  // or a single clip passes.
  for (std::size_t i = 1; i < video.size(); ++i) {
    const Clip& previous = *video[i - 1].clip;
    // A start before 0 counts as 0 but the length is kept: a clip at -1 lasting 3 s occupies 0 to
    // 3, so a next clip at 2 is refused.
    const double previousEnd = std::max(0.0, previous.start) + clipDuration(previous);
    const double currentStart = std::max(0.0, video[i].clip->start);
    // With a previous end of 5.000, a start of 4.9995 passes as rounding noise and 4.998 is
    // refused.
    if (currentStart < previousEnd - kOverlapTolerance) {
      return Failf(
          "video clips overlap between {:.3f}s and {:.3f}s across visible video tracks; hide or "
          "move one before exporting",
          currentStart, previousEnd);
    }
  }
  return {};
}

// Keeps the rate at 1 or more, on which the divisions by fps in the window and sample arithmetic
// depend.
std::int64_t frameRate(const Timeline& timeline) {
  return timeline.fps >= 1 ? timeline.fps : kDefaultFrameFps;
}

OutputOptions outputOptions(const CutRenderInputs& inputs, bool hasAudio, const VideoFormat& format,
                            std::int64_t fps) {
  OutputOptions output;
  output.videoEncoder = inputs.encoder;
  output.rate = {"-r", fmt::format("{}", fps)};
  output.container = {"-movflags", "+faststart"};
  output.size = {"-s", fmt::format("{}x{}", format.width, format.height)};
  // Left empty without sound, so planArguments adds nothing for it.
  if (hasAudio) output.audioEncoder = {"-c:a", "aac", "-b:a", "128k"};
  return output;
}

// Learns what the files of the video clips hold: all at once through inputs.describe, or, without
// it, whether a clip's file sounds when the audio pass asks (inputs.hasAudio, once per clip).
class FileFacts {
 public:
  // Besides gathering facts, this writes lastVideoFrame into the caller's clips, so it has to run
  // while that list is still in place. Only a reference to `inputs` is kept, which must outlive
  // this object.
  FileFacts(const CutRenderInputs& inputs, std::vector<RenderInput>& video) : inputs_(inputs) {
    if (!inputs.describe) return;
    std::vector<std::string> paths;
    for (const RenderInput& input : video) paths.push_back(input.path);
    // unique removes only adjacent repeats, hence the sort. A file used by three clips is asked
    // about once.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    facts_ = inputs.describe(paths);
    for (RenderInput& input : video) {
      // A file missing from the answer leaves its clips' last frame as it was.
      if (auto found = facts_.find(input.path); found != facts_.end()) {
        input.lastVideoFrame = found->second.lastVideoFrame;
      }
    }
  }

  bool hasAudio(const std::string& path) const {
    // Once describe is set, the hasAudio callback is not consulted, and a file without facts
    // counts as silent. With neither callback, every file is silent.
    if (!inputs_.describe) return inputs_.hasAudio && inputs_.hasAudio(path);
    const auto found = facts_.find(path);
    return found != facts_.end() && found->second.hasAudio;
  }

 private:
  const CutRenderInputs& inputs_;
  std::map<std::string, MediaFacts> facts_;
};

void logPlacedClips(const LayoutDetail& detail) {
  for (const ClipPlacement& p : detail.placed) {
    // A placement names its clip by position in planned.video, so the planned lists must already
    // be in `detail` when this is called.
    const Clip& clip = *detail.planned.video[p.k].clip;
    const int k = static_cast<int>(p.k);
    if (clip.crop_position) logCropSource(k, *clip.crop_position);
    const ColorGradingSettings grading = ResolveEffectiveColorGrading(detail.master, clip);
    if (IsColorGradingActive(grading)) logColorGrading(k, grading);
  }
}

// The local file of each sound segment, in the order the mix reads them.
std::vector<std::string> soundSources(const LayoutDetail& detail) {
  std::vector<std::string> sources;
  for (const RenderInput& input : detail.planned.audio) sources.push_back(input.path);
  for (const std::size_t i : detail.heardVideo) sources.push_back(detail.planned.video[i].path);
  return sources;
}

// One clip that a run reads: its walk position, which list it is in, and where its input opens
// the file.
struct ReadClip {
  int walkPosition = 0;
  bool video = false;
  // Position in planned.video or planned.audio, as `video` says; the same number in the other list
  // is a different clip.
  std::size_t index = 0;
  double seekSeconds = 0;
};

// The clips whose inputs the planned part reads.
std::vector<ReadClip> readClips(const LayoutDetail& detail, const PlanScope& scope,
                                std::int64_t fps) {
  const PlannedInputs& planned = detail.planned;
  std::vector<ReadClip> read;
  // A clip's sound, and the whole of a clip, are read from its in point.
  const auto add = [&](bool video, std::size_t i) {
    const RenderInput& input = video ? planned.video[i] : planned.audio[i];
    read.push_back({input.walkPosition, video, i, std::max(0.0, input.clip->in)});
  };
  // The window's bounds in seconds: frames 90 to 150 at 30 fps are 3.0 to 5.0. They mean nothing
  // for the whole sound, which soundsInWindow accepts before looking at them.
  const double from = static_cast<double>(scope.startFrame) / static_cast<double>(fps);
  const double to = static_cast<double>(scope.endFrame) / static_cast<double>(fps);
  const auto soundsInWindow = [&](bool video, std::size_t i) {
    const RenderInput& input = video ? planned.video[i] : planned.audio[i];
    return scope.part == PlanScope::Part::kAudio || soundInWindow(*input.clip, from, to);
  };
  switch (scope.part) {
    case PlanScope::Part::kAll:
      // A whole run opens each video clip once, and that one input serves both its picture and its
      // sound.
      for (std::size_t i = 0; i < planned.video.size(); ++i) add(true, i);
      for (std::size_t i = 0; i < planned.audio.size(); ++i) add(false, i);
      break;
    case PlanScope::Part::kVideoWindow:
      for (const ClipPlacement& p : detail.placed) {
        // Both ranges are half-open: a clip on frames 0 to 90 is not read by a window that starts
        // at 90.
        if (p.endFrame <= scope.startFrame || p.startFrame >= scope.endFrame) continue;
        // How many frames into the clip the window begins. A clip placed at frame 30 in a window
        // from 90 gives 60; a clip that starts inside the window gives 0.
        const std::int64_t offset = std::max(p.startFrame, scope.startFrame) - p.startFrame;
        const RenderInput& input = planned.video[p.k];
        read.push_back({input.walkPosition, true, p.k, pieceSeekSeconds(input, offset, fps)});
      }
      break;
    case PlanScope::Part::kAudio:
    case PlanScope::Part::kAudioWindow:
      // Separate audio clips are tested one by one, while video clips come in only through
      // heardVideo, so a sound run never opens a clip for its picture alone.
      for (std::size_t i = 0; i < planned.audio.size(); ++i) {
        if (soundsInWindow(false, i)) add(false, i);
      }
      for (const std::size_t i : detail.heardVideo) {
        if (soundsInWindow(true, i)) add(true, i);
      }
      break;
  }
  return read;
}

// Adds the inputs of `read` in walk order and returns each clip's input index.
RunInputs assignInputs(std::vector<ReadClip> read, const LayoutDetail& detail,
                       const CutRenderInputs& inputs, PlanState& state) {
  // Input numbers follow from the order of the appendClipInput calls, so sorting first makes them
  // independent of how readClips collected the clips. `read` is a copy; the caller's list keeps
  // its order.
  std::sort(read.begin(), read.end(),
            [](const ReadClip& a, const ReadClip& b) { return a.walkPosition < b.walkPosition; });
  // Sized to the full lists so that the passes can look up an input by clip number; -1 marks a
  // clip this run does not read.
  RunInputs indexes{std::vector<int>(detail.planned.audio.size(), -1),
                    std::vector<int>(detail.planned.video.size(), -1)};
  for (const ReadClip& r : read) {
    const RenderInput& input =
        r.video ? detail.planned.video[r.index] : detail.planned.audio[r.index];
    (r.video ? indexes.video : indexes.audio)[r.index] =
        appendClipInput(inputs, input, r.seekSeconds, state);
  }
  return indexes;
}

// Samples of the timeline before time t at `rate`, as atrim counts them.
std::int64_t samplesBefore(double seconds, std::int64_t rate) {
  // Rounds twice, first to whole microseconds, then half up to a sample. 1.00002 s at 48000 is
  // 1000020 us, or 48000.96 samples, giving 48001.
  const std::int64_t us = roundToInt64(seconds * 1e6);
  return (us * rate + 500'000) / 1'000'000;
}

// Where a sound window's mix starts and which samples it keeps. The last window runs on to the
// timeline's end, so that the sound is exactly as long as the timeline.
SoundWindow soundWindow(const PlanScope& scope, const CutLayout& layout,
                        const std::vector<ReadClip>& read) {
  const std::int64_t rate = scope.sampleRate;
  const std::int64_t fps = layout.fps;
  SoundWindow window;
  window.sampleRate = rate;
  // A window's end and the next one's start come from the same function, so neighbours share the
  // boundary with no sample lost or repeated.
  window.startSample = sampleAtFrame(scope.startFrame, fps, rate);
  // The timeline need not end on a frame: 10.01 s at 30 fps has 300 frames, yet at 48000 its sound
  // runs to sample 480480, not 480000.
  window.endSample = scope.endFrame >= layout.totalFrames
                         ? samplesBefore(layout.timelineDuration, rate)
                         : sampleAtFrame(scope.endFrame, fps, rate);
  // Starts from the window's own time in whole milliseconds, frame 100 at 30 fps being 3333, and
  // is then lowered to the earliest clip read. A clip delayed by 2500 makes it 2500, so no delay
  // counted from this origin is negative.
  window.originMs = scope.startFrame * 1000 / fps;
  const PlannedInputs& planned = layout.detail->planned;
  for (const ReadClip& r : read) {
    const RenderInput& input = r.video ? planned.video[r.index] : planned.audio[r.index];
    window.originMs = std::min(window.originMs, delayMs(input.clip->start));
  }
  return window;
}

// A window's stream on the timeline's clock for the text, then from frame 0 for the encoder.
// Timestamps are set from frame numbers, so every frame keeps its slot on the frame grid.
void shiftWindowToTimeline(PlanState& state) {
  // N restarts at 0 in each run, so a window from frame 90 stamps its first frame 90, which is 3 s
  // at 30 fps. It reads "outv" by name and therefore has to precede the overlays, which may move
  // the top label on.
  state.filters.push_back(
      fmt::format("[outv]settb=1/{},setpts=N+{}[outv_window]", state.fps, state.scope.startFrame));
  state.videoOutputLabel = "outv_window";
}
void shiftWindowToZero(PlanState& state) {
  // Takes whatever label is on top after the overlays and numbers the frames afresh, dropping the
  // offset that the text needed.
  state.filters.push_back(
      fmt::format("[{}]settb=1/{},setpts=N[vwin]", state.videoOutputLabel, state.fps));
  state.videoOutputLabel = "vwin";
}

}  // namespace

bool inPlannedWindow(const PlanState& state, double start, double end) {
  if (state.scope.part != PlanScope::Part::kVideoWindow) return true;
  // One frame of slack either side: a clip drawn on no frame of the window changes nothing.
  const double frame = 1.0 / static_cast<double>(state.fps);
  // At 30 fps a window of frames 90 to 120 covers 3.0 to 4.0 s. Text ending at 2.98 is still kept
  // by the slack; text ending at 2.9 is dropped.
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
    // FFmpeg applies options to the next file named, so each input's own must stand before its
    // "-i".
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
  // Last, because the maps and output options before it apply to the output file that follows
  // them.
  args.push_back(plan.outputPath);
  return args;
}

std::expected<CutLayout, Error> layoutCut(const Cut& cut, const CutRenderInputs& inputs) {
  if (!cut.data.timeline) return Failf("cut timeline is missing");
  const Timeline& timeline = *cut.data.timeline;
  logOverview(cut);

  CutLayout layout;
  layout.format = selectOutputFormat(cut.data.format);
  auto duration = timelineDuration(timeline);
  if (!duration) return std::unexpected(std::move(duration.error()));
  layout.timelineDuration = *duration;

  const std::string solo = soloAudioTrackID(timeline);
  auto planned = walkInputs(cut, inputs, solo);
  if (!planned) return std::unexpected(std::move(planned.error()));
  // Both lists get their final order here. Placements, heard clips, clocks and input indexes all
  // refer to clips by position, so nothing may reorder them later.
  sortByStart(planned->video);
  sortByStart(planned->audio);
  logSortedClips(*planned, layout.timelineDuration);
  if (planned->video.empty()) return Failf("no video clips found in timeline");
  if (Status s = checkOverlap(planned->video); !s) return std::unexpected(std::move(s.error()));

  auto detail = std::make_shared<LayoutDetail>();
  detail->seekInputs = inputs.seekInputs;
  detail->master = cut.data.color_grading;
  layout.fps = frameRate(timeline);
  layout.totalFrames = frameAt(layout.timelineDuration, layout.fps);
  // Built before `planned` is moved into `detail`, so that the last-frame times it writes travel
  // with the clips.
  const FileFacts files(inputs, planned->video);
  detail->placed = placeVideoClips(planned->video, layout.fps, layout.totalFrames);
  if (detail->placed.empty()) return Failf("no renderable video clips found in timeline");
  detail->planned = std::move(*planned);
  logPlacedClips(*detail);

  auto overlays = layoutTextOverlays(cut, inputs, layout.format, layout.fps);
  if (!overlays) return std::unexpected(std::move(overlays.error()));
  detail->overlays = std::move(*overlays);

  // A clip that shows nothing of its source is silent too.
  detail->heardVideo = heardVideoClips(cut, detail->planned, solo, [&](const RenderInput& input) {
    // The picture test comes first, so a clip past the end of its source is silent without its
    // file being asked about.
    return !showsNothingOfItsSource(input) && files.hasAudio(input.path);
  });

  // No clocks are known yet, so these pieces allow no window to begin inside a clip; allowSplits
  // computes them again once frame times are available.
  layout.pieces = videoPieces(detail->planned.video, detail->placed, detail->clocks, layout.fps,
                              layout.totalFrames);
  layout.videoClips = detail->placed.size();
  layout.soundSources = soundSources(*detail);
  layout.hasAudio = !layout.soundSources.empty();
  layout.detail = std::move(detail);
  return layout;
}

FFmpegPlan planPart(const CutLayout& layout, const std::string& outputPath,
                    const CutRenderInputs& inputs, const PlanScope& scope) {
  const LayoutDetail& detail = *layout.detail;
  PlanState state;
  state.scope = scope;
  state.format = layout.format;
  state.fps = layout.fps;
  state.timelineDuration = layout.timelineDuration;

  const bool wantsVideo =
      scope.part == PlanScope::Part::kAll || scope.part == PlanScope::Part::kVideoWindow;
  const bool wantsAudio = scope.part != PlanScope::Part::kVideoWindow;
  const std::vector<ReadClip> read = readClips(detail, scope, layout.fps);
  std::optional<SoundWindow> window;
  if (scope.part == PlanScope::Part::kAudioWindow) window = soundWindow(scope, layout, read);
  // Clip inputs are added before any title, so titles take the numbers after them and the clip
  // indexes stay valid.
  const RunInputs indexes = assignInputs(read, detail, inputs, state);

  FFmpegPlan plan;
  if (wantsVideo) {
    appendVideoStream(detail.planned.video, detail.placed, detail.clocks, indexes.video,
                      detail.master, state);
    // The two shifts enclose the overlays: text is timed on the timeline's clock, while the
    // encoder needs a window to start at 0. Swapping any of these steps would show text at the
    // wrong time.
    if (scope.part == PlanScope::Part::kVideoWindow) shiftWindowToTimeline(state);
    appendOverlays(detail.overlays, inputs, state);
    if (scope.part == PlanScope::Part::kVideoWindow) shiftWindowToZero(state);
    // Read only now, since the overlays and the shifts each may have renamed the top of the
    // stream.
    plan.maps.push_back(fmt::format("[{}]", state.videoOutputLabel));
  }
  // A sound window always has sound, silence when no clip sounds in it.
  const bool hasAudio =
      wantsAudio &&
      (!appendAudioPass(detail.planned, detail.heardVideo, indexes, state, window).empty() ||
       window);
  if (hasAudio) plan.maps.push_back("[aout]");

  // The state is emptied only after the audio pass, the last to append chains to it.
  plan.inputs = std::move(state.inputs);
  plan.filters = std::move(state.filters);
  // Uses this run's own sound flag, so a video window carries no audio encoder options even when
  // the cut has sound.
  plan.output = outputOptions(inputs, hasAudio, layout.format, layout.fps);
  plan.outputPath = outputPath;
  plan.hasAudio = hasAudio;
  return plan;
}

std::vector<SplitCandidate> splitCandidates(const CutLayout& layout, std::int64_t minFrames) {
  std::vector<SplitCandidate> candidates;
  const LayoutDetail& detail = *layout.detail;
  if (!detail.seekInputs) return candidates;
  for (const ClipPlacement& p : detail.placed) {
    const RenderInput& input = detail.planned.video[p.k];
    // With minFrames at 60, a clip of 59 frames is left out, as is a clip whose source has no
    // known last frame.
    if (p.endFrame - p.startFrame < minFrames || !input.lastVideoFrame) continue;
    candidates.push_back({p.k, input.path, std::max(0.0, input.clip->in)});
  }
  return candidates;
}

CutLayout allowSplits(const CutLayout& layout, const std::map<std::size_t, FrameTimes>& times) {
  // Works on a copy, because the detail is shared by every copy of the original layout, which must
  // keep its own pieces.
  auto detail = std::make_shared<LayoutDetail>(*layout.detail);
  // One slot per video clip, empty meaning no split inside it. Clocks from an earlier call are
  // dropped, so `times` must name all the clips to be split.
  detail->clocks.assign(detail->planned.video.size(), std::nullopt);
  for (const auto& [k, frames] : times) {
    // A clip number beyond the list is ignored.
    if (k < detail->clocks.size()) detail->clocks[k] = clipClock(detail->planned.video[k], frames);
  }
  CutLayout split = layout;
  split.pieces = videoPieces(detail->planned.video, detail->placed, detail->clocks, layout.fps,
                             layout.totalFrames);
  split.detail = std::move(detail);
  return split;
}

OutputOptions wholeOutputOptions(const CutLayout& layout, const CutRenderInputs& inputs) {
  return outputOptions(inputs, layout.hasAudio, layout.format, layout.fps);
}

std::expected<FFmpegPlan, Error> planCut(const Cut& cut, const std::string& outputPath,
                                         const CutRenderInputs& inputs, const PlanScope& scope) {
  auto layout = layoutCut(cut, inputs);
  if (!layout) return std::unexpected(std::move(layout.error()));
  return planPart(*layout, outputPath, inputs, scope);
}

void logPlannedRun(const std::vector<std::string>& args, std::size_t filterCount) {
  logFinal(args, filterCount);
}

std::expected<std::vector<std::string>, Error> planCutFFmpeg(const Cut& cut,
                                                             const std::string& outputPath,
                                                             const CutRenderInputs& inputs) {
  auto plan = planCut(cut, outputPath, inputs);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // No script path is given, so the graph goes inline into the arguments.
  std::vector<std::string> args = planArguments(*plan);
  if (debugEnabled()) logFinal(args, plan->filters.size());
  return args;
}

}  // namespace dr
