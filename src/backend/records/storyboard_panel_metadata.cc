/*
 * Converts storyboard panels to and from JSON by a table of known fields, while carrying unknown
 * keys along as raw text in the panel's extra map. Writing encodes the known fields, reads that
 * text back as an object of raw members, adds the extra keys and encodes the merged object.
 * Reading goes over the same text twice, once for the known fields and once for the raw members,
 * from which the unknown ones are kept. Panels nested in other documents take the same two paths,
 * through the record's decode function and the Encode overload.
 */
#include "backend/records/storyboard_panel_metadata.h"

#include <algorithm>

#include "json/decoder.h"
#include "json/raw_value.h"

namespace dr {

using json::Field;
using json::kOmitEmpty;
using Panel = StoryboardPanelMetadata;

// Unlike the panel's fields these carry no kOmitEmpty, so both keys are written even when their
// strings are empty.
constexpr json::FieldSpec<StoryboardPanelReference> kReferenceFields[] = {
    Field<&StoryboardPanelReference::entity_type>("entity_type"),
    Field<&StoryboardPanelReference::entity_id>("entity_id"),
};

// The pointer parameter is never read; its type alone selects the overload. The spec is static, so
// the returned reference stays valid.
const json::RecordSpec<StoryboardPanelReference>& JsonRecord(const StoryboardPanelReference*) {
  static constexpr json::RecordSpec<StoryboardPanelReference> spec{"StoryboardPanelReference",
                                                                   kReferenceFields};
  return spec;
}

// This table drives reading, writing and the list of known keys. A member without a row here is
// never written, and its key in incoming JSON ends up in extra.
constexpr json::FieldSpec<Panel> kPanelFields[] = {
    Field<&Panel::shot_name, kOmitEmpty>("shot_name"),
    Field<&Panel::duration, kOmitEmpty>("duration"),
    Field<&Panel::shot_type, kOmitEmpty>("shot_type"),
    Field<&Panel::shot_size, kOmitEmpty>("shot_size"),
    Field<&Panel::shot_order, kOmitEmpty>("shot_order"),
    Field<&Panel::action_dialogue, kOmitEmpty>("action_dialogue"),
    Field<&Panel::movement, kOmitEmpty>("movement"),
    Field<&Panel::lens, kOmitEmpty>("lens"),
    Field<&Panel::movement_detail, kOmitEmpty>("movement_detail"),
    Field<&Panel::lighting, kOmitEmpty>("lighting"),
    Field<&Panel::mood, kOmitEmpty>("mood"),
    Field<&Panel::color_tone, kOmitEmpty>("color_tone"),
    Field<&Panel::tags, kOmitEmpty>("tags"),
    Field<&Panel::notes, kOmitEmpty>("notes"),
    Field<&Panel::favorite, kOmitEmpty>("favorite"),
    Field<&Panel::shot_references, kOmitEmpty>("shot_references"),
    Field<&Panel::generation_model, kOmitEmpty>("generation_model"),
    Field<&Panel::frame_generation_model, kOmitEmpty>("frame_generation_model"),
    Field<&Panel::frame_generation_image_size, kOmitEmpty>("frame_generation_image_size"),
    Field<&Panel::generation_resolution, kOmitEmpty>("generation_resolution"),
    Field<&Panel::generation_input_mode, kOmitEmpty>("generation_input_mode"),
    Field<&Panel::motion_intensity, kOmitEmpty>("motion_intensity"),
    Field<&Panel::use_previous_shot_ending, kOmitEmpty>("use_previous_shot_ending"),
    Field<&Panel::continuity_chain_frame_url, kOmitEmpty>("continuity_chain_frame_url"),
    Field<&Panel::continuity_chain_source_video_url, kOmitEmpty>(
        "continuity_chain_source_video_url"),
    Field<&Panel::character_consistency, kOmitEmpty>("character_consistency"),
    Field<&Panel::production_board_image_url, kOmitEmpty>("production_board_image_url"),
    Field<&Panel::production_board_urls, kOmitEmpty>("production_board_urls"),
    Field<&Panel::approved_production_board_index, kOmitEmpty>(
        "approved_production_board_index"),
    Field<&Panel::end_frame_url, kOmitEmpty>("end_frame_url"),
    Field<&Panel::approved_clip_index, kOmitEmpty>("approved_clip_index"),
    Field<&Panel::approved_start_frame_index, kOmitEmpty>("approved_start_frame_index"),
    Field<&Panel::approved_end_frame_index, kOmitEmpty>("approved_end_frame_index"),
    Field<&Panel::start_frame_urls, kOmitEmpty>("start_frame_urls"),
    Field<&Panel::end_frame_urls, kOmitEmpty>("end_frame_urls"),
    Field<&Panel::location_map, kOmitEmpty>("location_map"),
    Field<&Panel::first_frame, kOmitEmpty>("first_frame"),
    Field<&Panel::format_mode, kOmitEmpty>("format_mode"),
    Field<&Panel::action_timing, kOmitEmpty>("action_timing"),
    Field<&Panel::acting, kOmitEmpty>("acting"),
    Field<&Panel::positive_locks, kOmitEmpty>("positive_locks"),
    Field<&Panel::camera_mode, kOmitEmpty>("camera_mode"),
    Field<&Panel::clip_poster_urls, kOmitEmpty>("clip_poster_urls"),
};

constexpr std::string_view kPanelTypeName = "StoryboardPanelMetadata";

// A nested panel is read like a whole one, extra keys and all.
[[nodiscard]] Status decodePanel(json::Decoder& d, json::Cursor& v, Panel& out) {
  std::optional<std::string> raw;
  if (Status s = d.ReadRaw(v, raw); !s) return s;
  // If no raw text was delivered, the JSON word null is parsed in its place, so both cases go
  // through UnmarshalJSON.
  return out.UnmarshalJSON(raw.value_or("null"));
}

const json::RecordSpec<Panel>& JsonRecord(const Panel*) {
  static constexpr json::RecordSpec<Panel> spec{kPanelTypeName, kPanelFields, &decodePanel};
  return spec;
}

// Copied from the field table so the two cannot drift apart. Adding a field without raising 43,
// here and in the header, stops the build at the static_assert.
const std::array<std::string_view, 43> kStoryboardPanelKnownKeys = [] {
  std::array<std::string_view, 43> keys{};
  static_assert(std::size(kPanelFields) == keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = kPanelFields[i].key;
  return keys;
}();

namespace {

using json::RawObject;
using json::RawText;

bool isKnownKey(std::string_view key) {
  // The match is exact, including case: "mood" is known, "Mood" is not.
  return std::find(kStoryboardPanelKnownKeys.begin(), kStoryboardPanelKnownKeys.end(), key) !=
         kStoryboardPanelKnownKeys.end();
}

// The known members (empty ones left out) as read back from their own JSON text.
[[nodiscard]] std::expected<RawObject, Error> knownMembers(const Panel& panel) {
  json::Writer known;
  // EncodeFields is called directly because Encode for a panel calls this function and would
  // recurse without end.
  json::EncodeFields(known, panel, std::span<const json::FieldSpec<Panel>>(kPanelFields));
  auto text = std::move(known).Finish();
  if (!text) return Fail(text.error());
  RawObject members;
  if (Status s = json::Unmarshal(*text, members); !s) return Fail(s.error());
  return members;
}

}  // namespace

void Encode(json::Writer& w, const StoryboardPanelMetadata& panel) {
  auto members = knownMembers(panel);
  // Our own writer's text always reads back; should it not, the writer reports the bad text.
  if (!members) return w.RawJson("");
  if (panel.extra) {
    // try_emplace does not overwrite, so a known member wins over an extra key of the same name.
    // With mood "calm" and an extra "mood", "calm" is written; with an empty mood the known key
    // was left out, so the extra text is.
    for (const auto& [key, text] : *panel.extra) members->try_emplace(key, json::RawValue{text});
  }
  // Known and extra keys are written from one merged object, so they share one key order instead
  // of the extras trailing behind.
  json::Encode(w, *members);
}

std::expected<std::string, Error> StoryboardPanelMetadata::MarshalJSON() const {
  json::Writer w;
  Encode(w, *this);
  // Encode returns nothing, so a bad extra value comes to light only here, as the error from
  // Finish.
  return std::move(w).Finish();
}

namespace {

// Only the known members, without the extra-key pass (which would call back into this).
[[nodiscard]] Status decodeKnownMembers(std::string_view json_text, Panel& fresh) {
  return json::DecodeFirstValue(json_text, [&fresh](json::Decoder& d, json::Cursor& v) {
    return d.ReadFields(v, fresh, kPanelTypeName,
                        std::span<const json::FieldSpec<Panel>>(kPanelFields));
  });
}

}  // namespace

Status StoryboardPanelMetadata::UnmarshalJSON(std::string_view json_text) {
  // Everything is decoded into a new panel and moved over at the end. An error in either pass
  // therefore leaves the current panel untouched, and members missing from the JSON do not keep
  // their old values.
  StoryboardPanelMetadata fresh;
  if (Status s = decodeKnownMembers(json_text, fresh); !s) return s;
  RawObject members;
  if (Status s = json::Unmarshal(json_text, members); !s) return s;
  std::map<std::string, std::string> unknown;
  // For {"mood":"calm","zoom":2} the first pass has set mood, and this loop keeps only zoom, with
  // the text 2.
  for (const auto& [key, member] : members) {
    if (!isKnownKey(key)) unknown.emplace(key, RawText(member));
  }
  // extra stays absent when there is nothing to keep. An empty map would make the panel compare
  // unequal to one that never had unknown keys.
  if (!unknown.empty()) fresh.extra = std::move(unknown);
  *this = std::move(fresh);
  return {};
}

}  // namespace dr
