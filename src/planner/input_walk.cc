/*
 * Turns a cut into encoder inputs in two stages. walkInputs goes through the tracks in document
 * order, drops hidden, empty or silent clips, and binds the rest to local files through one
 * Binder, whose path cache and position counter the tracks share. Later, appendClipInput adds a
 * bound clip's file to a PlanState together with that input's FFmpeg options and returns its
 * index. The bound clips are pointers into the Cut, so the Cut must outlive the plan and stay
 * unchanged.
 */
#include "planner/internal/input_walk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <utility>

#include "base/strings.h"
#include "planner/internal/audio.h"
#include "planner/internal/flag.h"
#include "planner/internal/plan_debug.h"

namespace dr {
namespace {

struct InputFormat {
  std::string_view extension;
  std::string_view format;
};

// Extensions are stored in lower case with their dot, because the lookup compares them with a
// lowered suffix that keeps its dot.
constexpr std::array<InputFormat, 7> kInputFormats = {{
    {".mp4", "mov"},
    {".mov", "mov"},
    {".m4a", "mov"},
    {".webm", "matroska"},
    {".mp3", "mp3"},
    {".aac", "aac"},
    {".wav", "wav"},
}};

// First media entry per id: later duplicates never win.
using MediaIndex = std::unordered_map<std::string_view, const MediaSource*>;

// Keys are views of the ids inside `data` and values point to its entries, so the index is valid
// only while `data.media` is neither changed nor destroyed.
MediaIndex indexMedia(const CutData& data) {
  MediaIndex index;
  if (!data.media) return index;
  index.reserve(data.media->size());
  for (const MediaSource& source : *data.media) index.try_emplace(source.id, &source);
  return index;
}

enum class InputKind { kVideo, kAudio };

// What binding a clip to its file needs: the media by id, the caller's services, the files
// resolved so far (media URL to local path).
struct Binder {
  MediaIndex media;
  const CutRenderInputs& inputs;
  std::unordered_map<std::string, std::string> resolved;
  int walked = 0;
};

// The local file of `source`, asking the resolver only once per URL.
[[nodiscard]] std::expected<std::string, Error> resolveMedia(Binder& binder,
                                                             const MediaSource& source,
                                                             InputKind kind) {
  auto& cache = binder.resolved;
  // The flag is the same for the whole walk, so ids and URLs never mix as cache keys. With URLs,
  // two media entries that share one cost a single lookup.
  const std::string& key = binder.inputs.resolveByID ? source.id : source.url;
  if (auto cached = cache.find(key); cached != cache.end()) return cached->second;
  auto path = binder.inputs.resolve(key);
  if (!path) {
    const Error& cause = path.error();
    const char* what = kind == InputKind::kVideo ? "video" : "audio";
    return std::unexpected(
        Wrap(cause, fmt::format("failed to access {} file {}: {}", what, OneLineText(key), cause.message)));
  }
  cache.emplace(key, *path);
  return std::move(*path);
}

// Binds one clip to a new encoder input.
[[nodiscard]] std::expected<RenderInput, Error> bindInput(Binder& binder, const Clip& clip,
                                                          InputKind kind, double gain) {
  const auto found = binder.media.find(clip.media_id);
  if (found == binder.media.end()) {
    return Failf("cannot export: clip {} references media {} that is missing from the cut",
                 QuoteText(clip.id), QuoteText(clip.media_id));
  }
  auto path = resolveMedia(binder, *found->second, kind);
  if (!path) return std::unexpected(std::move(path.error()));
  // The position is taken only after the file is resolved, and video and audio share the counter,
  // so the bound clips are numbered 0, 1, 2 and so on without gaps.
  const int position = binder.walked++;
  if (kind == InputKind::kVideo) {
    logVideoInput(position, clip, *path);
  } else {
    logAudioInput(position, clip, *path, gain);
  }
  return RenderInput{&clip, gain, std::move(*path), position, std::nullopt};
}

[[nodiscard]] Status walkVideoTrack(const Track& track, Binder& binder, PlannedInputs& planned) {
  if (isSet(track.hidden) || !track.clips) return {};
  for (const Clip& clip : *track.clips) {
    // Skipped before binding, so a hidden or zero-length clip whose media is missing does not fail
    // the walk and takes no position.
    if (isSet(clip.hidden) || clipDuration(clip) <= 0) continue;
    auto input = bindInput(binder, clip, InputKind::kVideo, 0);
    if (!input) return std::unexpected(std::move(input.error()));
    planned.video.push_back(std::move(*input));
  }
  return {};
}

[[nodiscard]] Status walkAudioTrack(const Track& track, std::string_view soloTrackID,
                                    Binder& binder, PlannedInputs& planned) {
  const double trackVolume = effectiveVolume(track.volume);
  if (!audioTrackAudible(track, soloTrackID) || trackVolume <= 0 || !track.clips) return {};
  for (const Clip& clip : *track.clips) {
    if (isSet(clip.hidden) || clipDuration(clip) <= 0 || isSet(clip.muted)) continue;
    // For example, a clip at 0.5 on a track at 0.8 is bound with gain 0.4; a product of 0 drops
    // the clip before its file is resolved.
    const double gain = effectiveVolume(clip.volume) * trackVolume;
    if (gain <= 0) continue;
    auto input = bindInput(binder, clip, InputKind::kAudio, gain);
    if (!input) return std::unexpected(std::move(input.error()));
    planned.audio.push_back(std::move(*input));
  }
  return {};
}

}  // namespace

std::string desktopInputFormat(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // A dot with a slash after it belongs to a directory: "/a.b/clip" has no extension, while
  // "/a.b/Clip.MP4" gives ".mp4" and so "mov".
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return "";
  const std::string extension = AsciiLower(path.substr(dot));
  for (const InputFormat& f : kInputFormats) {
    if (f.extension == extension) return std::string(f.format);
  }
  return "";
}

int appendEncoderInput(const CutRenderInputs& inputs, const std::string& path, PlanState& state,
                       PlanInput::Kind kind, double seekSeconds) {
  PlanInput input{kind, {}, path};
  std::vector<std::string>& options = input.options;
  if (seekSeconds > 0) {
    // The same offset back keeps the file's own clock: every run that opens the file, wherever
    // it seeks, sees the same timestamps.
    const std::string at = fmt::format("{:.6f}", seekSeconds);
    options.insert(options.end(), {"-ss", at, "-itsoffset", at});
  }
  if (inputs.localOnly) {
    options.insert(options.end(), {"-protocol_whitelist", "file"});
    // An unknown extension leaves the format to FFmpeg's probe: "-f" "" would be refused.
    if (std::string format = desktopInputFormat(path); !format.empty()) {
      options.insert(options.end(), {"-f", std::move(format)});
    }
  }
  if (kind == PlanInput::Kind::kMedia && inputs.decoderThreads > 0) {
    options.insert(options.end(), {"-threads", fmt::format("{}", inputs.decoderThreads)});
  }
  state.inputs.push_back(std::move(input));
  // The index is the count before the increment, so the first input of an empty state gets 0;
  // `inputs` and `inputCount` must grow together.
  return state.inputCount++;
}

int appendClipInput(const CutRenderInputs& inputs, const RenderInput& input, double seekSeconds,
                    PlanState& state) {
  // With seeking off the offset becomes 0, which makes appendEncoderInput leave out both -ss and
  // -itsoffset.
  const double seek = inputs.seekInputs ? seekSeconds : 0;
  return appendEncoderInput(inputs, input.path, state, PlanInput::Kind::kMedia, seek);
}

std::string soloAudioTrackID(const Timeline& timeline) {
  if (!timeline.tracks) return "";
  for (const Track& track : *timeline.tracks) {
    if (track.kind == "audio" && isSet(track.solo)) return track.id;
  }
  return "";
}

std::expected<PlannedInputs, Error> walkInputs(const Cut& cut, const CutRenderInputs& inputs,
                                               const std::string& soloTrackID) {
  PlannedInputs planned;
  // Callers must pass a cut that has a timeline; one without tracks gives an empty plan.
  const Timeline& timeline = *cut.data.timeline;
  if (!timeline.tracks) return planned;
  Binder binder{indexMedia(cut.data), inputs, {}};
  for (const Track& track : *timeline.tracks) {
    // A fresh Status counts as success, so tracks of another kind are passed over without error.
    Status walked;
    if (track.kind == "audio") walked = walkAudioTrack(track, soloTrackID, binder, planned);
    if (track.kind == "video") walked = walkVideoTrack(track, binder, planned);
    if (!walked) return std::unexpected(std::move(walked.error()));
  }
  return planned;
}

}  // namespace dr
