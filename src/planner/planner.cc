// planCutFFmpeg: the order of the planning steps, the output format, the timeline's length,
// the overlap rule for video clips and the output options.
#include "planner/planner.h"

#include <fmt/format.h>

#include <algorithm>

#include "planner/internal/audio.h"
#include "planner/internal/flag.h"
#include "planner/internal/input_walk.h"
#include "planner/internal/plan_debug.h"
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

void appendOutputOptions(const CutRenderInputs& inputs, bool hasAudio,
                         const std::string& outputPath, PlanState& state) {
  std::vector<std::string>& args = state.args;
  args.insert(args.end(), {"-filter_complex", fmt::format("{}", fmt::join(state.filters, ";")),
                           "-map", fmt::format("[{}]", state.videoOutputLabel)});
  if (hasAudio) args.insert(args.end(), {"-map", "[aout]"});
  args.insert(args.end(), inputs.encoder.begin(), inputs.encoder.end());
  args.insert(args.end(), {"-r", fmt::format("{}", state.fps), "-movflags", "+faststart", "-s",
                           fmt::format("{}x{}", state.format.width, state.format.height)});
  if (hasAudio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k"});
  args.push_back(outputPath);
}

}  // namespace

std::expected<std::vector<std::string>, Error> planCutFFmpeg(const Cut& cut,
                                                             const std::string& outputPath,
                                                             const CutRenderInputs& inputs) {
  if (!cut.data.timeline) return Failf("cut timeline is missing");
  const Timeline& timeline = *cut.data.timeline;
  logOverview(cut);

  PlanState state;
  state.args.push_back("-y");
  state.format = selectOutputFormat(cut.data.format);
  auto duration = timelineDuration(timeline);
  if (!duration) return std::unexpected(std::move(duration.error()));
  state.timelineDuration = *duration;

  const std::string solo = soloAudioTrackID(timeline);
  auto planned = walkInputs(cut, inputs, solo, state);
  if (!planned) return std::unexpected(std::move(planned.error()));
  sortByStart(planned->video);
  sortByStart(planned->audio);
  logSortedClips(*planned, state.timelineDuration);
  if (planned->video.empty()) return Failf("no video clips found in timeline");
  if (Status s = checkOverlap(planned->video); !s) return std::unexpected(std::move(s.error()));

  state.fps = frameRate(timeline);
  if (Status s = appendVideoStream(planned->video, cut.data.color_grading, state); !s) {
    return std::unexpected(std::move(s.error()));
  }
  if (Status s = appendTextOverlays(cut, inputs, state); !s) {
    return std::unexpected(std::move(s.error()));
  }
  const std::vector<std::string> audioLabels = appendAudioPass(cut, *planned, solo, inputs, state);

  appendOutputOptions(inputs, !audioLabels.empty(), outputPath, state);
  logFinal(state.args, state.filters.size());
  return std::move(state.args);
}

}  // namespace dr
