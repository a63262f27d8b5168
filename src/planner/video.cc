#include "planner/internal/video.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "grading/color_grading.h"
#include "planner/internal/plan_debug.h"
#include "planner/internal/video_fades.h"

namespace dr {
namespace {

constexpr double kCentredCrop = 50;

// Where a clip's piece lies in the output, in frames [start, end).
struct Placement {
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;
};

// The frames a clip of length d covers, or none when it yields no frame. A piece never
// reaches back over the previous one (possible within the overlap tolerance or by rounding)
// nor past the timeline's end (possible for a clip that starts before 0), so the stream is
// exactly as long as the timeline and later clips are not shifted.
std::optional<Placement> placeClip(const Clip& clip, double d, std::int64_t fps,
                                   std::int64_t cursor, std::int64_t timelineEnd) {
  if (d <= 0) return std::nullopt;
  const double s = std::max(0.0, clip.start);
  Placement p{frameAt(s, fps), frameAt(d + s, fps)};
  if (p.endFrame <= p.startFrame) return std::nullopt;
  p.startFrame = std::max(p.startFrame, cursor);
  p.endFrame = std::min(p.endFrame, timelineEnd);
  if (p.endFrame <= p.startFrame) return std::nullopt;
  return p;
}

// A crop percentage as a fraction of the surplus: clamped to 0..100, centred when not finite.
double position(double v) {
  if (!std::isfinite(v)) return 0.5;
  return std::clamp(v, 0.0, 100.0) / 100;
}

// Appends the chain of clip k and returns the label of its timed piece.
std::string appendClipChain(const RenderInput& input, int k, double d, std::int64_t frames,
                            const ColorGradingSettings& master, PlanState& state) {
  const Clip& clip = *input.clip;
  state.filters.push_back(
      fmt::format("[{}:v]trim=start={:.3f}:duration={:.3f},setpts=PTS-STARTPTS[v{}_trimmed]",
                  input.inputIndex, sourceTrimStart(input), d, k));

  double x = kCentredCrop;
  double y = kCentredCrop;
  if (clip.crop_position) {
    x = clip.crop_position->x;
    y = clip.crop_position->y;
    logCropSource(k, *clip.crop_position);
  }
  state.filters.push_back(
      cutFrameFilter(fmt::format("v{}_trimmed", k), state.format, x, y, state.fps, k));

  std::string label = fmt::format("v{}_scaled", k);
  const ColorGradingSettings grading = ResolveEffectiveColorGrading(master, clip);
  if (IsColorGradingActive(grading)) {
    logColorGrading(k, grading);
    label = AppendColorGradingFilters(state.filters, label, grading, fmt::format("{}", k));
  }

  const std::string fades = buildVideoFadeFilterChain(d, clip.video ? &*clip.video : nullptr);
  if (!fades.empty()) {
    std::string faded = fmt::format("v{}_faded", k);
    state.filters.push_back(fmt::format("[{}]{}[{}]", label, fades, faded));
    label = std::move(faded);
  }

  std::string timed = fmt::format("v{}_timed", k);
  state.filters.push_back(
      fmt::format("[{}]tpad=stop_mode=clone:stop=-1,trim=end_frame={},setpts=PTS-STARTPTS[{}]",
                  label, frames, timed));
  return timed;
}

std::string joinSegments(const std::vector<std::string>& segments) {
  if (segments.size() == 1) return fmt::format("[{}]null[outv]", segments.front());
  std::string inputs;
  for (const std::string& label : segments) inputs += fmt::format("[{}]", label);
  return fmt::format("{}concat=n={}:v=1:a=0[outv]", inputs, segments.size());
}

}  // namespace

std::string cutFrameFilter(const std::string& input, const VideoFormat& format, double x, double y,
                           std::int64_t fps, int index) {
  return fmt::format(
      "[{}]scale={}:{}:force_original_aspect_ratio=increase,crop={}:{}:(iw-ow)*{:.6f}:"
      "(ih-oh)*{:.6f},setsar=1,fps={},format=yuv420p[v{}_scaled]",
      input, format.width, format.height, format.width, format.height, position(x), position(y),
      fps, index);
}

std::string blackFiller(const VideoFormat& format, std::int64_t fps, std::int64_t frames,
                        const std::string& label) {
  return fmt::format("color=c=black:s={}x{}:r={},trim=end_frame={},format=yuv420p[{}]",
                     format.width, format.height, fps, frames, label);
}

std::vector<ClipPlacement> placeVideoClips(const std::vector<RenderInput>& videoInputs,
                                           std::int64_t fps, std::int64_t timelineEnd) {
  std::vector<ClipPlacement> placed;
  std::int64_t cursor = 0;
  for (std::size_t i = 0; i < videoInputs.size(); ++i) {
    const Clip& clip = *videoInputs[i].clip;
    const std::optional<Placement> p =
        placeClip(clip, clipDuration(clip), fps, cursor, timelineEnd);
    if (!p) continue;
    placed.push_back({i, cursor, p->startFrame, p->endFrame});
    cursor = p->endFrame;
  }
  return placed;
}

std::vector<VideoPiece> videoPieces(const std::vector<ClipPlacement>& placed,
                                    std::int64_t timelineEnd) {
  std::vector<VideoPiece> pieces;
  std::int64_t cursor = 0;
  for (const ClipPlacement& p : placed) {
    if (p.gapStart < p.startFrame) pieces.push_back({p.gapStart, p.startFrame, false});
    pieces.push_back({p.startFrame, p.endFrame, true});
    cursor = p.endFrame;
  }
  if (!placed.empty() && cursor < timelineEnd) pieces.push_back({cursor, timelineEnd, false});
  return pieces;
}

Status appendVideoStream(const std::vector<RenderInput>& videoInputs,
                         const ColorGradingSettings& master, PlanState& state) {
  const std::int64_t timelineEnd = frameAt(state.timelineDuration, state.fps);
  const std::vector<ClipPlacement> placed = placeVideoClips(videoInputs, state.fps, timelineEnd);
  if (placed.empty()) return Failf("no renderable video clips found in timeline");
  // Outside a window the whole timeline is planned.
  const bool windowed = state.scope.part == PlanScope::Part::kVideoWindow;
  const std::int64_t from = windowed ? state.scope.startFrame : 0;
  const std::int64_t to = windowed ? state.scope.endFrame : timelineEnd;
  std::vector<std::string> segments;
  // Black filler for the part of [start, end) inside the planned frames.
  const auto appendBlack = [&](std::int64_t start, std::int64_t end, std::string label) {
    const std::int64_t frames = std::min(end, to) - std::max(start, from);
    if (frames <= 0) return;
    state.filters.push_back(blackFiller(state.format, state.fps, frames, label));
    segments.push_back(std::move(label));
  };
  for (const ClipPlacement& p : placed) {
    const int k = static_cast<int>(p.k);
    appendBlack(p.gapStart, p.startFrame, fmt::format("v{}_gap", k));
    if (p.startFrame < from || p.endFrame > to) continue;
    const RenderInput& input = videoInputs[p.k];
    segments.push_back(appendClipChain(input, k, clipDuration(*input.clip),
                                       p.endFrame - p.startFrame, master, state));
  }
  appendBlack(placed.back().endFrame, timelineEnd, "v_tail");
  if (segments.empty()) return Failf("no renderable video clips found in timeline");
  state.filters.push_back(joinSegments(segments));
  return {};
}

}  // namespace dr
