/*
 * Maps the cut structs to and from JSON by tables. Each table pairs struct members with their
 * keys, and a JsonRecord overload per struct hands its table, with a type name, to the json code.
 * Nested structs have tables of their own, so a cut is described from Cut through CutData,
 * Timeline and Track down to Clip and its fades. VideoFormat alone adds its own decode function,
 * because its aspect ratio may arrive under two keys. UnmarshalCut and MarshalCut are the entry
 * points for a whole cut.
 */
#include "cut/cut_json.h"

namespace dr {
namespace {

using json::Field;
using json::FieldSpec;
using json::kOmitEmpty;
using json::RawField;
using json::RecordSpec;

// The keys are the stored form of a cut, so renaming one here cuts it off from documents already
// written. The kOmitEmpty marks here and in the tables below match the "omit when empty" notes in
// cut/cut.h; change both together.
constexpr FieldSpec<AudioFade> kAudioFadeFields[] = {
    Field<&AudioFade::duration>("duration"),
    Field<&AudioFade::curve, kOmitEmpty>("curve"),
    Field<&AudioFade::bend, kOmitEmpty>("bend"),
};

constexpr FieldSpec<ClipAudio> kClipAudioFields[] = {
    Field<&ClipAudio::fade_in, kOmitEmpty>("fadeIn"),
    Field<&ClipAudio::fade_out, kOmitEmpty>("fadeOut"),
};

// Here "fadeIn" and "fadeOut" are plain numbers, whereas the same keys in ClipAudio hold AudioFade
// objects.
constexpr FieldSpec<ClipVideo> kClipVideoFields[] = {
    Field<&ClipVideo::fade_in, kOmitEmpty>("fadeIn"),
    Field<&ClipVideo::fade_out, kOmitEmpty>("fadeOut"),
};

constexpr FieldSpec<CropPosition> kCropPositionFields[] = {
    Field<&CropPosition::x>("x"),
    Field<&CropPosition::y>("y"),
};

constexpr FieldSpec<Transition> kTransitionFields[] = {
    Field<&Transition::id>("id"),
    Field<&Transition::type>("type"),
    Field<&Transition::at>("at"),
    Field<&Transition::duration>("duration"),
    Field<&Transition::from_clip_id>("fromClipId"),
    Field<&Transition::to_clip_id>("toClipId"),
    Field<&Transition::params, kOmitEmpty>("params"),
};

// Being optional does not imply kOmitEmpty: zIndex, locked, speed, volume, audio and others are
// optional without it, while text, effects and render have it. "crop_position" is the one key with
// an underscore among camelCase keys. `origin` goes through RawField, since it holds JSON text and
// not a string value.
constexpr FieldSpec<Clip> kClipFields[] = {
    Field<&Clip::id>("id"),
    Field<&Clip::media_id>("mediaId"),
    Field<&Clip::source_id>("sourceId"),
    Field<&Clip::start>("start"),
    Field<&Clip::in>("in"),
    Field<&Clip::out>("out"),
    Field<&Clip::duration>("duration"),
    Field<&Clip::clip_type, kOmitEmpty>("clipType"),
    Field<&Clip::z_index>("zIndex"),
    Field<&Clip::locked>("locked"),
    Field<&Clip::hidden>("hidden"),
    Field<&Clip::speed>("speed"),
    Field<&Clip::text, kOmitEmpty>("text"),
    Field<&Clip::transform, kOmitEmpty>("transform"),
    Field<&Clip::effects, kOmitEmpty>("effects"),
    Field<&Clip::keyframes, kOmitEmpty>("keyframes"),
    Field<&Clip::render, kOmitEmpty>("render"),
    Field<&Clip::volume>("volume"),
    Field<&Clip::muted>("muted"),
    Field<&Clip::audio>("audio"),
    Field<&Clip::video>("video"),
    Field<&Clip::crop_position>("crop_position"),
    Field<&Clip::extracted_from_clip_id, kOmitEmpty>("extractedFromClipId"),
    Field<&Clip::extracted_from_media_id, kOmitEmpty>("extractedFromMediaId"),
    RawField<&Clip::origin>("origin"),
};

// `clips` and `transitions` are both optional lists, but only `transitions` carries kOmitEmpty.
constexpr FieldSpec<Track> kTrackFields[] = {
    Field<&Track::id>("id"),
    Field<&Track::kind>("kind"),
    Field<&Track::name, kOmitEmpty>("name"),
    Field<&Track::clips>("clips"),
    Field<&Track::transitions, kOmitEmpty>("transitions"),
    Field<&Track::muted>("muted"),
    Field<&Track::volume>("volume"),
    Field<&Track::solo>("solo"),
    Field<&Track::locked>("locked"),
    Field<&Track::hidden>("hidden"),
    Field<&Track::height>("height"),
    Field<&Track::z_index>("zIndex"),
    RawField<&Track::origin>("origin"),
};

// `tracks` has no kOmitEmpty, unlike `markers`; a new timeline from DefaultTimeline holds an empty
// track list and no marker list.
constexpr FieldSpec<Timeline> kTimelineFields[] = {
    Field<&Timeline::schema_version, kOmitEmpty>("schemaVersion"),
    Field<&Timeline::fps>("fps"),
    Field<&Timeline::width>("width"),
    Field<&Timeline::height>("height"),
    Field<&Timeline::aspect_ratio>("aspectRatio"),
    Field<&Timeline::tracks>("tracks"),
    Field<&Timeline::markers, kOmitEmpty>("markers"),
};

// source_type, source_id and source_name are optional, so absent and empty text stay distinct in
// memory. source_status, source_reason and asset_id are plain strings, where the two look the
// same.
constexpr FieldSpec<MediaSource> kMediaSourceFields[] = {
    Field<&MediaSource::id>("id"),
    Field<&MediaSource::type>("type"),
    Field<&MediaSource::url>("url"),
    Field<&MediaSource::duration>("duration"),
    Field<&MediaSource::source_type, kOmitEmpty>("sourceType"),
    Field<&MediaSource::source_id, kOmitEmpty>("sourceId"),
    Field<&MediaSource::source_name, kOmitEmpty>("sourceName"),
    Field<&MediaSource::metadata, kOmitEmpty>("metadata"),
    Field<&MediaSource::source_status, kOmitEmpty>("sourceStatus"),
    Field<&MediaSource::source_reason, kOmitEmpty>("sourceReason"),
    Field<&MediaSource::asset_id, kOmitEmpty>("assetId"),
};

// No entry has kOmitEmpty, so a grading of all zeros still names its six settings.
constexpr FieldSpec<ColorGradingSettings> kColorGradingFields[] = {
    Field<&ColorGradingSettings::brightness>("brightness"),
    Field<&ColorGradingSettings::contrast>("contrast"),
    Field<&ColorGradingSettings::saturation>("saturation"),
    Field<&ColorGradingSettings::temperature>("temperature"),
    Field<&ColorGradingSettings::tint>("tint"),
    Field<&ColorGradingSettings::vibrance>("vibrance"),
};

// Written with these keys; read through VideoFormatWire below.
constexpr FieldSpec<VideoFormat> kVideoFormatFields[] = {
    Field<&VideoFormat::id>("id"),
    Field<&VideoFormat::name>("name"),
    Field<&VideoFormat::aspect_ratio>("aspect_ratio"),
    Field<&VideoFormat::width>("width"),
    Field<&VideoFormat::height>("height"),
    Field<&VideoFormat::description>("description"),
};

// A format as read: its members with the aspect ratio in two side slots, one per spelling.
struct VideoFormatWire {
  // The members other than the two ratios start from the target format and are moved back after
  // reading.
  std::string id;
  std::string name;
  // With a slot for each key, the choice between them does not depend on their order in the text.
  // In a single slot the later key would overwrite the earlier one.
  double aspect_ratio_snake = 0;  // "aspect_ratio"
  double aspect_ratio_camel = 0;  // "aspectRatio"
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string description;
};

// Differs from kVideoFormatFields only by the extra "aspectRatio" key. A new VideoFormat member
// needs an entry in both tables, a member in VideoFormatWire, and its seeding and moving back in
// DecodeVideoFormat.
constexpr FieldSpec<VideoFormatWire> kVideoFormatWireFields[] = {
    Field<&VideoFormatWire::id>("id"),
    Field<&VideoFormatWire::name>("name"),
    Field<&VideoFormatWire::aspect_ratio_snake>("aspect_ratio"),
    Field<&VideoFormatWire::aspect_ratio_camel>("aspectRatio"),
    Field<&VideoFormatWire::width>("width"),
    Field<&VideoFormatWire::height>("height"),
    Field<&VideoFormatWire::description>("description"),
};

// color_grading is a plain member, not an optional, so it has no absent state; `format` is the one
// entry with kOmitEmpty.
constexpr FieldSpec<CutData> kCutDataFields[] = {
    Field<&CutData::timeline>("timeline"),
    Field<&CutData::media>("media"),
    Field<&CutData::color_grading>("color_grading"),
    Field<&CutData::format, kOmitEmpty>("format"),
};

// Cut::deleted_at has no entry, which is what keeps the soft-delete marker out of the JSON. The
// keys at this level use underscores, unlike the camelCase keys of tracks and clips.
constexpr FieldSpec<Cut> kCutFields[] = {
    Field<&Cut::id>("id"),
    Field<&Cut::name>("name"),
    Field<&Cut::project_id>("project_id"),
    Field<&Cut::user_id>("user_id"),
    Field<&Cut::data>("data"),
    Field<&Cut::version>("version"),
    Field<&Cut::source_composition_id, kOmitEmpty>("source_composition_id"),
    Field<&Cut::source_compile_record_id, kOmitEmpty>("source_compile_record_id"),
    Field<&Cut::thumbnail>("thumbnail"),
    Field<&Cut::duration>("duration"),
    Field<&Cut::created_at>("created_at"),
    Field<&Cut::updated_at>("updated_at"),
};

// Decodes into the format's current members; the aspect ratio comes from "aspect_ratio" when
// that is not 0, else from "aspectRatio". A failure leaves the members read so far in place.
[[nodiscard]] Status DecodeVideoFormat(json::Decoder& d, json::Cursor& v, VideoFormat& format) {
  // The values follow the declaration order of VideoFormatWire; width and height have the same
  // type, so a swap would still compile. Seeding with the current members means that whatever
  // ReadFields leaves alone goes back unchanged. Both ratio slots start at 0, not at the format's
  // present ratio, so that 0 can mean "nothing usable under this key".
  VideoFormatWire wire{format.id,     format.name,       0, 0, format.width,
                       format.height, format.description};
  const Status status = d.ReadFields(
      v, wire, "VideoFormat", std::span<const FieldSpec<VideoFormatWire>>(kVideoFormatWireFields));
  // These moves come before the status check on purpose: `wire` took copies, so returning first
  // would lose the members read before a failure.
  format.id = std::move(wire.id);
  format.name = std::move(wire.name);
  format.width = wire.width;
  format.height = wire.height;
  format.description = std::move(wire.description);
  // On failure the format keeps its earlier aspect ratio, as the choice between the two slots is
  // made only after a full read.
  if (!status) return status;
  // With 1.5 and 1.78 the result is 1.5; with 0 and 1.78 it is 1.78. When both slots are 0 the
  // ratio becomes 0, even if the format held another value before.
  format.aspect_ratio =
      wire.aspect_ratio_snake != 0 ? wire.aspect_ratio_snake : wire.aspect_ratio_camel;
  return {};
}

}  // namespace

// The parameter is unnamed and never read: its pointer type alone selects the overload, so no
// AudioFade object is needed to ask for the table. The spec is static because the function returns
// a reference to it, which must outlive the call. The overloads below work the same way.
const RecordSpec<AudioFade>& JsonRecord(const AudioFade*) {
  static constexpr RecordSpec<AudioFade> spec{"AudioFade", kAudioFadeFields};
  return spec;
}

const RecordSpec<ClipAudio>& JsonRecord(const ClipAudio*) {
  static constexpr RecordSpec<ClipAudio> spec{"ClipAudio", kClipAudioFields};
  return spec;
}

const RecordSpec<ClipVideo>& JsonRecord(const ClipVideo*) {
  static constexpr RecordSpec<ClipVideo> spec{"ClipVideo", kClipVideoFields};
  return spec;
}

const RecordSpec<CropPosition>& JsonRecord(const CropPosition*) {
  static constexpr RecordSpec<CropPosition> spec{"CropPosition", kCropPositionFields};
  return spec;
}

const RecordSpec<Transition>& JsonRecord(const Transition*) {
  static constexpr RecordSpec<Transition> spec{"Transition", kTransitionFields};
  return spec;
}

const RecordSpec<Clip>& JsonRecord(const Clip*) {
  static constexpr RecordSpec<Clip> spec{"Clip", kClipFields};
  return spec;
}

const RecordSpec<Track>& JsonRecord(const Track*) {
  static constexpr RecordSpec<Track> spec{"Track", kTrackFields};
  return spec;
}

const RecordSpec<Timeline>& JsonRecord(const Timeline*) {
  static constexpr RecordSpec<Timeline> spec{"Timeline", kTimelineFields};
  return spec;
}

const RecordSpec<MediaSource>& JsonRecord(const MediaSource*) {
  static constexpr RecordSpec<MediaSource> spec{"MediaSource", kMediaSourceFields};
  return spec;
}

const RecordSpec<ColorGradingSettings>& JsonRecord(const ColorGradingSettings*) {
  static constexpr RecordSpec<ColorGradingSettings> spec{"ColorGradingSettings",
                                                         kColorGradingFields};
  return spec;
}

// The third argument sets DecodeVideoFormat as this record's reader, since kVideoFormatFields
// knows only the "aspect_ratio" spelling and serves for writing.
const RecordSpec<VideoFormat>& JsonRecord(const VideoFormat*) {
  static constexpr RecordSpec<VideoFormat> spec{"VideoFormat", kVideoFormatFields,
                                                &DecodeVideoFormat};
  return spec;
}

const RecordSpec<CutData>& JsonRecord(const CutData*) {
  static constexpr RecordSpec<CutData> spec{"CutData", kCutDataFields};
  return spec;
}

const RecordSpec<Cut>& JsonRecord(const Cut*) {
  static constexpr RecordSpec<Cut> spec{"Cut", kCutFields};
  return spec;
}

// Uses the same DecodeVideoFormat as the record above, so a format read on its own follows the
// same aspect ratio rule as one inside a cut. The lambda captures `this` and fills the object in
// place.
Status VideoFormat::UnmarshalJSON(std::string_view json) {
  return json::DecodeFirstValue(
      json, [this](json::Decoder& d, json::Cursor& v) { return DecodeVideoFormat(d, v, *this); });
}

// Decodes into the caller's object; no key in the table leads to its deleted_at.
Status UnmarshalCut(std::string_view json, Cut& cut) { return json::Unmarshal(json, cut); }

// Passes the cut on as it stands: an absent timeline or media list is not replaced by a default
// first.
std::expected<std::string, Error> MarshalCut(const Cut& cut) { return json::Marshal(cut); }

}  // namespace dr
