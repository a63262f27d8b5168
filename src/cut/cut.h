// The Cut: a stored video edit. A timeline of tracks and clips over a list of media sources,
// with colour grading and an optional output format.
//
// Optional members are std::optional: absent is distinct from zero. Free-form maps are JSON
// objects (json::Object) in which every decoded number is a double. Raw members keep the JSON
// text of the member byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/timestamp.h"
#include "cut/free_form.h"  // the readers of the free-form maps
#include "json/value.h"

namespace dr {

// JSON text kept exactly as written (the "origin" members).
using RawJson = std::string;

struct AudioFade {
  double duration = 0;   // "duration"
  std::string curve;     // "curve", omit when empty
  double bend = 0;       // "bend", omit when empty
  friend bool operator==(const AudioFade&, const AudioFade&) = default;
};

struct ClipAudio {
  std::optional<AudioFade> fade_in;   // "fadeIn"
  std::optional<AudioFade> fade_out;  // "fadeOut"
  friend bool operator==(const ClipAudio&, const ClipAudio&) = default;
};

struct ClipVideo {
  double fade_in = 0;   // "fadeIn", omit when empty
  double fade_out = 0;  // "fadeOut", omit when empty
  friend bool operator==(const ClipVideo&, const ClipVideo&) = default;
};

struct CropPosition {
  double x = 0;  // "x", percent 0..100
  double y = 0;  // "y"
  friend bool operator==(const CropPosition&, const CropPosition&) = default;
};

struct Transition {
  std::string id;              // "id"
  std::string type;            // "type"
  double at = 0;               // "at"
  double duration = 0;         // "duration"
  std::string from_clip_id;    // "fromClipId"
  std::string to_clip_id;      // "toClipId"
  std::optional<json::Object> params;  // "params", omit when empty
  friend bool operator==(const Transition&, const Transition&) = default;
};

struct Clip {
  std::string id;         // "id"
  std::string media_id;   // "mediaId"
  std::string source_id;  // "sourceId"
  double start = 0;       // "start"
  double in = 0;          // "in"
  double out = 0;         // "out"
  double duration = 0;    // "duration"
  std::string clip_type;  // "clipType", omit when empty
  std::optional<std::int64_t> z_index;  // "zIndex"
  std::optional<bool> locked;           // "locked"
  std::optional<bool> hidden;           // "hidden"
  std::optional<double> speed;          // "speed"
  std::optional<json::Object> text;       // "text", omit when empty
  std::optional<json::Object> transform;  // "transform", omit when empty
  std::optional<std::vector<json::Object>> effects;    // "effects", omit when empty
  std::optional<std::vector<json::Object>> keyframes;  // "keyframes", omit when empty
  std::optional<json::Object> render;     // "render", omit when empty
  std::optional<double> volume;           // "volume"
  std::optional<bool> muted;              // "muted"
  std::optional<ClipAudio> audio;         // "audio"
  std::optional<ClipVideo> video;         // "video"
  std::optional<CropPosition> crop_position;  // "crop_position"
  std::string extracted_from_clip_id;     // "extractedFromClipId", omit when empty
  std::string extracted_from_media_id;    // "extractedFromMediaId", omit when empty
  std::optional<RawJson> origin;          // "origin", omit when empty
  friend bool operator==(const Clip&, const Clip&) = default;
};

struct Track {
  std::string id;    // "id"
  std::string kind;  // "kind": "video", "audio", "text", "overlay", ...
  std::string name;  // "name", omit when empty
  std::optional<std::vector<Clip>> clips;              // "clips"
  std::optional<std::vector<Transition>> transitions;  // "transitions", omit when empty
  std::optional<bool> muted;     // "muted"
  std::optional<double> volume;  // "volume"
  std::optional<bool> solo;      // "solo"
  std::optional<bool> locked;    // "locked"
  std::optional<bool> hidden;    // "hidden"
  std::optional<double> height;  // "height"
  std::optional<std::int64_t> z_index;  // "zIndex"
  std::optional<RawJson> origin;        // "origin", omit when empty
  friend bool operator==(const Track&, const Track&) = default;
};

struct Timeline {
  std::int64_t schema_version = 0;  // "schemaVersion", omit when empty
  std::int64_t fps = 0;             // "fps"
  std::int64_t width = 0;           // "width"
  std::int64_t height = 0;          // "height"
  std::string aspect_ratio;         // "aspectRatio"
  std::optional<std::vector<Track>> tracks;          // "tracks"
  std::optional<std::vector<json::Object>> markers;  // "markers", omit when empty
  friend bool operator==(const Timeline&, const Timeline&) = default;
};

struct MediaSource {
  std::string id;        // "id"
  std::string type;      // "type"
  std::string url;       // "url"
  double duration = 0;   // "duration"
  std::optional<std::string> source_type;  // "sourceType", omit when empty
  std::optional<std::string> source_id;    // "sourceId", omit when empty
  std::optional<std::string> source_name;  // "sourceName", omit when empty
  std::optional<json::Object> metadata;    // "metadata", omit when empty
  std::string source_status;  // "sourceStatus", omit when empty
  std::string source_reason;  // "sourceReason", omit when empty
  std::string asset_id;       // "assetId", omit when empty
  friend bool operator==(const MediaSource&, const MediaSource&) = default;
};

struct ColorGradingSettings {
  double brightness = 0;   // "brightness"
  double contrast = 0;     // "contrast"
  double saturation = 0;   // "saturation"
  double temperature = 0;  // "temperature"
  double tint = 0;         // "tint"
  double vibrance = 0;     // "vibrance"
  friend bool operator==(const ColorGradingSettings&, const ColorGradingSettings&) = default;
};

struct VideoFormat {
  std::string id;           // "id"
  std::string name;         // "name"
  double aspect_ratio = 0;  // "aspect_ratio", also read from "aspectRatio"
  std::int64_t width = 0;   // "width"
  std::int64_t height = 0;  // "height"
  std::string description;  // "description"

  // Reads a format object; "aspect_ratio" wins over "aspectRatio" unless it is 0. A failure
  // leaves the format partly filled (cut/cut_json.cc).
  [[nodiscard]] Status UnmarshalJSON(std::string_view json);

  friend bool operator==(const VideoFormat&, const VideoFormat&) = default;
};

struct CutData {
  std::optional<Timeline> timeline;              // "timeline"
  std::optional<std::vector<MediaSource>> media;  // "media"
  ColorGradingSettings color_grading;            // "color_grading", always written
  std::optional<VideoFormat> format;             // "format", omit when empty

  // The database column form is in backend/records/cut_column.h.

  friend bool operator==(const CutData&, const CutData&) = default;
};

struct Cut {
  std::string id;          // "id"
  std::string name;        // "name"
  std::string project_id;  // "project_id"
  std::string user_id;     // "user_id"
  CutData data;            // "data"
  std::int64_t version = 0;  // "version"
  std::optional<std::string> source_composition_id;     // "source_composition_id", omit when empty
  std::optional<std::string> source_compile_record_id;  // "source_compile_record_id", omit when empty
  std::string thumbnail;   // "thumbnail"
  double duration = 0;     // "duration"
  Timestamp created_at;    // "created_at"
  Timestamp updated_at;    // "updated_at"
  std::optional<Timestamp> deleted_at;  // never in JSON: the database's soft-delete marker
  friend bool operator==(const Cut&, const Cut&) = default;
};

// The frame of a cut that sets none: 1920x1080 at 30 fps, named "16:9".
inline constexpr std::int64_t kDefaultFrameWidth = 1920;
inline constexpr std::int64_t kDefaultFrameHeight = 1080;
inline constexpr std::int64_t kDefaultFrameFps = 30;
inline constexpr std::string_view kDefaultFrameName = "16:9";

// The timeline of a new cut: schema 2, the default frame, no tracks, no markers.
Timeline DefaultTimeline();

}  // namespace dr
