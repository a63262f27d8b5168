// The JSON form of the Cut document: one member table per record (cut_json.cc), read and
// written by the JSON binder (json/decoder.h).
//
// Decoding follows the binder's rules (exact then case-insensitive keys, later duplicates win,
// null leaves plain members alone and empties optional ones, wrong JSON types fail the whole
// decoding with a message naming the field path). Writing leaves out the members marked
// "omit when empty" and writes keys in table order; a non-finite number fails the writing.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cut/cut.h"
#include "json/decoder.h"

namespace dr {

// Member tables, found by the binder through argument-dependent lookup.
const json::RecordSpec<AudioFade>& JsonRecord(const AudioFade*);
const json::RecordSpec<ClipAudio>& JsonRecord(const ClipAudio*);
const json::RecordSpec<ClipVideo>& JsonRecord(const ClipVideo*);
const json::RecordSpec<CropPosition>& JsonRecord(const CropPosition*);
const json::RecordSpec<Transition>& JsonRecord(const Transition*);
const json::RecordSpec<Clip>& JsonRecord(const Clip*);
const json::RecordSpec<Track>& JsonRecord(const Track*);
const json::RecordSpec<Timeline>& JsonRecord(const Timeline*);
const json::RecordSpec<MediaSource>& JsonRecord(const MediaSource*);
const json::RecordSpec<ColorGradingSettings>& JsonRecord(const ColorGradingSettings*);
const json::RecordSpec<VideoFormat>& JsonRecord(const VideoFormat*);
const json::RecordSpec<CutData>& JsonRecord(const CutData*);
const json::RecordSpec<Cut>& JsonRecord(const Cut*);

// Decodes the first JSON value of `json` into `cut` (members the JSON lacks keep their values).
[[nodiscard]] Status UnmarshalCut(std::string_view json, Cut& cut);
// The cut as compact JSON.
[[nodiscard]] std::expected<std::string, Error> MarshalCut(const Cut& cut);

}  // namespace dr
