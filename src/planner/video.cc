#include "planner/internal/video.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "grading/color_grading.h"
#include "planner/internal/plan_debug.h"
#include "planner/internal/rounding.h"
#include "planner/internal/video_fades.h"

namespace dr {
namespace {

constexpr double kCentredCrop = 50;
// A clip whose in point lies this close after its source's last frame still shows that frame.
constexpr double kLastFrameTolerance = 0.001;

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

double inPoint(const Clip& clip) { return std::max(0.0, clip.in); }

// The trim's times as the trim filter reads them: whole milliseconds, as written.
std::int64_t trimMicroseconds(double seconds) { return roundToInt64(seconds * 1000) * 1000; }

// FFmpeg's av_rescale_q of microseconds into `num`/`den` ticks: to the nearest, halves away
// from zero.
std::int64_t ticksOf(std::int64_t us, std::int64_t num, std::int64_t den) {
  const __int128 b = static_cast<__int128>(den);
  const __int128 c = static_cast<__int128>(num) * 1'000'000;
  const __int128 a = us < 0 ? -static_cast<__int128>(us) : us;
  const auto r = static_cast<std::int64_t>((a * b + c / 2) / c);
  return us < 0 ? -r : r;
}

// A crop percentage as a fraction of the surplus: clamped to 0..100, centred when not finite.
double position(double v) {
  if (!std::isfinite(v)) return 0.5;
  return std::clamp(v, 0.0, 100.0) / 100;
}

// Which frames of a clip a run shows: [offset, offset + frames).
struct ClipFrames {
  std::int64_t offset = 0;
  std::int64_t frames = 0;
};

// The trim of a clip out of its input: read from `in` for d seconds and timed from its first
// frame. A seeked input keeps its file's clock, so the same chain serves. A run that shows the
// clip from a later frame has not read its first frame: the clip's clock gives where that
// frame and the trim's end lie.
std::string trimChain(const RenderInput& input, int inputIndex, int k, const ClipFrames& shown,
                      const std::optional<ClipClock>& clock) {
  const Clip& clip = *input.clip;
  if (shown.offset == 0 || !clock) {
    return fmt::format("[{}:v]trim=start={:.3f}:duration={:.3f},setpts=PTS-STARTPTS[v{}_trimmed]",
                       inputIndex, inPoint(clip), clipDuration(clip), k);
  }
  return fmt::format("[{}:v]trim=start={:.3f}:end_pts={},setpts=PTS-{}[v{}_trimmed]", inputIndex,
                     inPoint(clip), clock->endPts, clock->firstPts, k);
}

// Appends the chain of clip k and returns the label of its timed piece.
std::string appendClipChain(const RenderInput& input, int inputIndex, int k,
                            const ClipFrames& shown, const std::optional<ClipClock>& clock,
                            const ColorGradingSettings& master, PlanState& state) {
  const Clip& clip = *input.clip;
  const double d = clipDuration(clip);
  state.filters.push_back(trimChain(input, inputIndex, k, shown, clock));

  double x = kCentredCrop;
  double y = kCentredCrop;
  if (clip.crop_position) {
    x = clip.crop_position->x;
    y = clip.crop_position->y;
  }
  // From a later frame the frame rate starts at that frame's time on the clip's clock: a frame
  // before it is held there when none falls on it, as in a run from the clip's start.
  const std::string fpsOptions =
      shown.offset == 0 ? ""
                        : fmt::format(":start_time={:.9f}", static_cast<double>(shown.offset) /
                                                                static_cast<double>(state.fps));
  state.filters.push_back(
      cutFrameFilter(fmt::format("v{}_trimmed", k), state.format, x, y, state.fps, k, fpsOptions));

  std::string label = fmt::format("v{}_scaled", k);
  const ColorGradingSettings grading = ResolveEffectiveColorGrading(master, clip);
  if (IsColorGradingActive(grading)) {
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
                  label, shown.frames, timed));
  return timed;
}

std::string joinSegments(const std::vector<std::string>& segments) {
  if (segments.size() == 1) return fmt::format("[{}]null[outv]", segments.front());
  std::string inputs;
  for (const std::string& label : segments) inputs += fmt::format("[{}]", label);
  return fmt::format("{}concat=n={}:v=1:a=0[outv]", inputs, segments.size());
}

}  // namespace

bool showsNothingOfItsSource(const RenderInput& input) {
  return input.lastVideoFrame && inPoint(*input.clip) > *input.lastVideoFrame + kLastFrameTolerance;
}

std::string cutFrameFilter(const std::string& input, const VideoFormat& format, double x, double y,
                           std::int64_t fps, int index, std::string_view fpsOptions) {
  return fmt::format(
      "[{}]scale={}:{}:force_original_aspect_ratio=increase,crop={}:{}:(iw-ow)*{:.6f}:"
      "(ih-oh)*{:.6f},setsar=1,fps={}{},format=yuv420p[v{}_scaled]",
      input, format.width, format.height, format.width, format.height, position(x), position(y),
      fps, fpsOptions, index);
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
    if (showsNothingOfItsSource(videoInputs[i])) {
      logClipBeyondSource(static_cast<int>(i), clip, *videoInputs[i].lastVideoFrame);
      continue;
    }
    placed.push_back({i, cursor, p->startFrame, p->endFrame});
    cursor = p->endFrame;
  }
  return placed;
}

std::optional<ClipClock> clipClock(const RenderInput& input, const FrameTimes& times) {
  if (times.timeBaseNum <= 0 || times.timeBaseDen <= 0) return std::nullopt;
  const Clip& clip = *input.clip;
  const std::int64_t start =
      ticksOf(trimMicroseconds(inPoint(clip)), times.timeBaseNum, times.timeBaseDen);
  // The encoder moves the file's timestamps by its start time.
  const std::int64_t shift =
      ticksOf(-times.fileStartMicroseconds, times.timeBaseNum, times.timeBaseDen);
  std::optional<std::int64_t> first;
  for (const std::int64_t raw : times.pts) {
    const std::int64_t pts = raw + shift;
    if (pts >= start && (!first || pts < *first)) first = pts;
  }
  if (!first) return std::nullopt;
  const std::int64_t duration =
      ticksOf(trimMicroseconds(clipDuration(clip)), times.timeBaseNum, times.timeBaseDen);
  return ClipClock{*first, *first + duration, times.timeBaseNum, times.timeBaseDen};
}

std::vector<VideoPiece> videoPieces(const std::vector<RenderInput>& videoInputs,
                                    const std::vector<ClipPlacement>& placed,
                                    const std::vector<std::optional<ClipClock>>& clocks,
                                    std::int64_t fps, std::int64_t timelineEnd) {
  std::vector<VideoPiece> pieces;
  const auto black = [&](std::int64_t from, std::int64_t to) {
    if (from < to) pieces.push_back({from, to, false, to, 1});
  };
  std::int64_t cursor = 0;
  for (const ClipPlacement& p : placed) {
    black(p.gapStart, p.startFrame);
    VideoPiece piece{p.startFrame, p.endFrame, true, p.startFrame, 1};
    const RenderInput& input = videoInputs[p.k];
    const std::optional<ClipClock>& clock = p.k < clocks.size() ? clocks[p.k] : std::nullopt;
    if (clock && input.lastVideoFrame) {
      // A run from frame f has the clip's clock at f / fps in the file's ticks: f must make that
      // a whole number of ticks, so that it places each frame as a run from the start does.
      const std::int64_t perFrame = fps * clock->timeBaseNum;
      piece.splitStep = perFrame / std::gcd(clock->timeBaseDen, perFrame);
      // And it must begin before the source's last frame, with a frame after its first (past
      // that frame the clip holds it, which only a run from an earlier frame can show).
      const double before =
          (*input.lastVideoFrame - inPoint(*input.clip)) * static_cast<double>(fps) - 1;
      piece.splitEnd = std::clamp(p.startFrame + static_cast<std::int64_t>(std::floor(before)),
                                  p.startFrame, p.endFrame);
    }
    pieces.push_back(piece);
    cursor = p.endFrame;
  }
  if (!placed.empty()) black(cursor, timelineEnd);
  return pieces;
}

double pieceSeekSeconds(const RenderInput& input, std::int64_t offset, std::int64_t fps) {
  // Half a second ahead: the seek lands on a key frame at or before its point (by decoding
  // time), and the frame shown first may be one of the frames before the piece.
  const std::int64_t ahead = std::max<std::int64_t>(1, fps / 2);
  const std::int64_t from = std::max<std::int64_t>(0, offset - ahead);
  return inPoint(*input.clip) + static_cast<double>(from) / static_cast<double>(fps);
}

void appendVideoStream(const std::vector<RenderInput>& videoInputs,
                       const std::vector<ClipPlacement>& placed,
                       const std::vector<std::optional<ClipClock>>& clocks,
                       const std::vector<int>& indexes, const ColorGradingSettings& master,
                       PlanState& state) {
  const std::int64_t timelineEnd = frameAt(state.timelineDuration, state.fps);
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
    const std::int64_t first = std::max(p.startFrame, from);
    const std::int64_t last = std::min(p.endFrame, to);
    if (first >= last) continue;
    const std::optional<ClipClock>& clock = p.k < clocks.size() ? clocks[p.k] : std::nullopt;
    segments.push_back(appendClipChain(videoInputs[p.k], indexes[p.k], k,
                                       {first - p.startFrame, last - first}, clock, master, state));
  }
  if (!placed.empty()) appendBlack(placed.back().endFrame, timelineEnd, "v_tail");
  state.filters.push_back(joinSegments(segments));
}

}  // namespace dr
