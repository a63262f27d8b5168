/*
 * Turns cuts, clips and settings into key and value lists for the debug log. The log functions go
 * through handlerDebugLog, which puts "handlers." before the event name and drops the event when
 * the log is off. Functions whose arguments need text built first check the switch themselves,
 * since C++ evaluates those arguments before the call. The render helpers produce that text, with
 * "<nil>" for an absent optional.
 */
#include "planner/internal/plan_debug.h"

#include <fmt/format.h>

#include <string>

namespace dr {
namespace {

// Declared ahead because renderObject and renderValue call each other: an object's members may
// hold further objects.
std::string renderValue(const json::Value& value);

std::string renderObject(const json::Object& object) {
  std::string out = "{";
  for (const json::Member& m : object) {
    // Anything longer than the opening brace means a member is already written, so the space goes
    // only between members, as in {x:1 y:{z:true}}.
    if (out.size() > 1) out += ' ';
    out += fmt::format("{}:{}", m.key, renderValue(m.value));
  }
  return out + '}';
}

std::string renderValue(const json::Value& value) {
  // The accessors are tried in turn and the first non-null pointer decides; a value that matches
  // none is written as null.
  if (const auto* b = value.as_bool()) return *b ? "true" : "false";
  if (const auto* i = value.as_int()) return fmt::format("{}", *i);
  if (const auto* d = value.as_double()) return fmt::format("{}", *d);
  // The ? format quotes and escapes the string, so the text "1" stays distinct from the number 1
  // and a line break inside it does not split the output.
  if (const auto* s = value.as_string()) return fmt::format("{:?}", *s);
  if (const auto* o = value.as_object()) return renderObject(*o);
  if (const auto* a = value.as_array()) {
    std::string out = "[";
    for (const json::Value& item : *a) {
      if (out.size() > 1) out += ' ';
      out += renderValue(item);
    }
    return out + ']';
  }
  return "null";
}

std::string renderMap(const std::optional<json::Object>& map) {
  // An absent map gives "<nil>" and an empty one "{}", so the log tells them apart.
  return map ? renderObject(*map) : "<nil>";
}

std::string renderFormat(const VideoFormat& f) {
  return fmt::format("{{id:{:?} name:{:?} aspect_ratio:{} width:{} height:{} description:{:?}}}",
                     f.id, f.name, f.aspect_ratio, f.width, f.height, f.description);
}

std::string renderCrop(const std::optional<CropPosition>& crop) {
  return crop ? fmt::format("{{x:{} y:{}}}", crop->x, crop->y) : "<nil>";
}

}  // namespace

void handlerDebugLog(std::string_view event, std::initializer_list<DebugValue> kv) {
  if (!debugEnabled()) return;
  DebugLog(fmt::format("handlers.{}", event), kv);
}

void logOverview(const Cut& cut) {
  if (!debugEnabled()) return;
  // Needs a cut with a timeline; absent tracks, media or format are accepted and logged as 0 or
  // "<nil>".
  const Timeline& timeline = *cut.data.timeline;
  const auto& tracks = timeline.tracks;
  handlerDebugLog("cut.build_ffmpeg_overview",
                  {"timelineTracks", tracks ? tracks->size() : 0, "mediaSources",
                   cut.data.media ? cut.data.media->size() : 0, "format",
                   cut.data.format ? renderFormat(*cut.data.format) : "<nil>"});
  if (!tracks) return;
  for (std::size_t t = 0; t < tracks->size(); ++t) {
    const Track& track = (*tracks)[t];
    // An absent clip list counts as 0, which keeps the loop below from dereferencing it.
    const std::size_t clipCount = track.clips ? track.clips->size() : 0;
    handlerDebugLog("cut.build_ffmpeg_track",
                    {"index", t, "kind", track.kind, "clipCount", clipCount});
    for (std::size_t c = 0; c < clipCount; ++c) {
      const Clip& clip = (*track.clips)[c];
      handlerDebugLog(
          "cut.build_ffmpeg_clip",
          {"trackIndex", t, "clipIndex", c, "mediaID", clip.media_id, "start", clip.start,
           "duration", clip.duration, "cropPosition", renderCrop(clip.crop_position)});
    }
  }
}

void logFormat(const VideoFormat& format) {
  if (!debugEnabled()) return;
  handlerDebugLog("cut.build_ffmpeg_format", {"format", renderFormat(format)});
}

// Has no check of its own: the arguments are plain fields, so there is no text to build before
// handlerDebugLog tests the switch.
void logFormatSelected(const VideoFormat& format) {
  handlerDebugLog("cut.build_ffmpeg_format_selected",
                  {"name", format.name, "width", format.width, "height", format.height,
                   "aspectRatio", format.aspect_ratio});
}

// Sends two events under one index, so that a clip's file and its transform can be matched in the
// log.
void logVideoInput(int index, const Clip& clip, const std::string& path) {
  if (!debugEnabled()) return;
  handlerDebugLog("cut.build_ffmpeg_video_input",
                  {"index", index, "filePath", path, "clipID", clip.media_id, "start", clip.start,
                   "duration", clipDuration(clip)});
  handlerDebugLog("cut.build_ffmpeg_clip_transform",
                  {"index", index, "transform", renderMap(clip.transform)});
}

void logAudioInput(int index, const Clip& clip, const std::string& path, double volume) {
  if (!debugEnabled()) return;
  handlerDebugLog("cut.build_ffmpeg_audio_input",
                  {"index", index, "filePath", path, "clipID", clip.media_id, "start", clip.start,
                   "duration", clipDuration(clip), "volume", volume});
}

void logSortedClips(const PlannedInputs& planned, double timelineDuration) {
  handlerDebugLog("cut.build_ffmpeg_sorted_clips",
                  {"videoClips", planned.video.size(), "audioClips", planned.audio.size(),
                   "timelineDuration", timelineDuration});
}

void logClipBeyondSource(int clipIndex, const Clip& clip, double lastVideoFrame) {
  handlerDebugLog("cut.build_ffmpeg_clip_beyond_source",
                  {"clipIndex", clipIndex, "clipID", clip.id, "mediaID", clip.media_id, "in",
                   clip.in, "lastFrame", lastVideoFrame});
}

void logCropSource(int clipIndex, const CropPosition& crop) {
  handlerDebugLog("cut.build_ffmpeg_crop_source", {"clipIndex", clipIndex, "source",
                                                   "clip_crop_position", "x", crop.x, "y", crop.y});
}

void logColorGrading(int clipIndex, const ColorGradingSettings& settings) {
  if (!debugEnabled()) return;
  handlerDebugLog("cut.build_ffmpeg_color_grading",
                  {"clipIndex", clipIndex, "settings", ColorGradingDebugString(settings)});
}

void logFinal(const std::vector<std::string>& args, std::size_t filterCount) {
  if (!debugEnabled()) return;
  // The arguments are joined with single spaces and no quoting, so one that contains a space
  // cannot be told from two.
  handlerDebugLog("cut.build_ffmpeg_final",
                  {"args", fmt::format("{}", fmt::join(args, " ")), "filterCount", filterCount});
}

}  // namespace dr
