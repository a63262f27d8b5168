/*
 * Maps a panel to a shot in two parts: transformPanel copies the fields that have a column, and
 * legacyMetadataDoc writes the rest as JSON through one shared writer. The section helpers append
 * to that writer in call order, and some of them write nothing when their section would be empty.
 * Keys are emitted in the order of the calls, so reordering them changes the stored text. The
 * writer's error surfaces at Finish, and transformPanel answers it by leaving the metadata unset.
 */
#include "backend/shotmigration/panel_transform.h"

#include <utility>

#include "base/strings.h"
#include "json/writer.h"

namespace dr::shotmigration {
namespace {

// A key and a text value written when the value is not blank (unchanged, untrimmed).
struct TextEntry {
  std::string_view key;
  // Points at the panel's own string, so an entry must not outlive the panel.
  const std::string* value;
};

bool anyPresent(std::initializer_list<TextEntry> entries) {
  for (const TextEntry& e : entries) {
    if (!IsBlank(*e.value)) return true;
  }
  return false;
}

// `entries` must be given in ascending key order.
void writePresent(json::Writer& w, std::initializer_list<TextEntry> entries) {
  for (const TextEntry& e : entries) {
    if (IsBlank(*e.value)) continue;
    w.Key(e.key);
    w.String(*e.value);
  }
}

void writeStrings(json::Writer& w, const std::vector<std::string>& items) {
  w.BeginArray();
  for (const std::string& item : items) w.String(item);
  w.EndArray();
}

// A shot order of 0 counts as not set and is left out, and the discrepancy flag is written only
// when true. A missing key therefore means zero or false.
void writeSource(json::Writer& w, std::string_view sequence_id, std::int64_t panel_index,
                 std::int64_t shot_order, bool discrepancy) {
  w.Key("source");
  w.BeginObject();
  w.Key("storyboard_sequence_id");
  w.String(sequence_id);
  w.Key("panel_index");
  w.Int(panel_index);
  if (shot_order != 0) {
    w.Key("shot_order_field");
    w.Int(shot_order);
  }
  if (discrepancy) {
    w.Key("shot_order_discrepancy");
    w.Bool(true);
  }
  w.EndObject();
}

void writeUnmapped(json::Writer& w, const StoryboardPanelMetadata& p) {
  // An extra map that is present but empty is treated like an absent one, so it does not open the
  // section.
  const bool has_extra = p.extra && !p.extra->empty();
  const std::initializer_list<TextEntry> texts = {
      {"action_dialogue", &p.action_dialogue},
      {"character_consistency", &p.character_consistency}};
  // Checked before the key is written, so a panel with blank texts and no extras gets no
  // "unmapped" object at all.
  if (!anyPresent(texts) && !has_extra) return;
  w.Key("unmapped");
  w.BeginObject();
  writePresent(w, texts);
  if (has_extra) {
    w.Key("extra");
    w.BeginObject();
    for (const auto& [key, raw] : *p.extra) {  // std::map: ascending byte order
      w.Key(key);
      // The value is already JSON text and goes in unquoted. One that is not valid JSON makes the
      // whole document fail, not just this key.
      w.RawJson(raw);
    }
    w.EndObject();
  }
  w.EndObject();
}

void writeGeneration(json::Writer& w, const StoryboardPanelMetadata& p) {
  const std::initializer_list<TextEntry> texts = {
      {"frame_generation_image_size", &p.frame_generation_image_size},
      {"frame_generation_model", &p.frame_generation_model},
      {"generation_input_mode", &p.generation_input_mode},
      {"generation_model", &p.generation_model},
      {"generation_resolution", &p.generation_resolution},
      {"motion_intensity", &p.motion_intensity}};
  // A value made of spaces does not count as present: a generation_model of "   " alone leaves the
  // section out.
  if (!anyPresent(texts)) return;
  w.Key("generation");
  w.BeginObject();
  writePresent(w, texts);
  w.EndObject();
}

// Unlike its neighbours this section is written for any panel, since the flag is recorded even
// when false. The two URLs come first to keep the keys in ascending order.
void writeContinuity(json::Writer& w, const StoryboardPanelMetadata& p) {
  w.Key("continuity");
  w.BeginObject();
  writePresent(w, {{"continuity_chain_frame_url", &p.continuity_chain_frame_url},
                   {"continuity_chain_source_video_url", &p.continuity_chain_source_video_url}});
  w.Key("use_previous_shot_ending");
  w.Bool(p.use_previous_shot_ending);
  w.EndObject();
}

void writeEndFrame(json::Writer& w, const StoryboardPanelMetadata& p) {
  const bool has_url = !IsBlank(p.end_frame_url);
  // Looks at the list's length, not its texts, so a list holding just blank strings still opens
  // the section and is kept as it is.
  const bool has_urls = !p.end_frame_urls.empty();
  if (!has_url && !has_urls) return;
  w.Key("end_frame");
  w.BeginObject();
  // Index 0 is omitted, and an index without any end frame URL does not open the section, because
  // the check above has already returned.
  if (p.approved_end_frame_index != 0) {
    w.Key("approved_end_frame_index");
    w.Int(p.approved_end_frame_index);
  }
  if (has_url) {
    w.Key("end_frame_url");
    w.String(p.end_frame_url);
  }
  if (has_urls) {
    w.Key("end_frame_urls");
    writeStrings(w, p.end_frame_urls);
  }
  w.EndObject();
}

// A zero duration means no duration and becomes null, while other values pass unchanged.
std::optional<double> nonZero(double value) {
  if (value == 0) return std::nullopt;
  return value;
}

std::optional<std::string> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::expected<std::string, Error> legacyMetadataDoc(std::string_view sequence_id,
                                                    std::int64_t panel_index,
                                                    const StoryboardPanelMetadata& panel,
                                                    bool shot_order_discrepancy) {
  json::Writer w;
  w.BeginObject();
  w.Key("a2_migration");
  w.BeginObject();
  // The section order is fixed here and is not alphabetical: "source" comes before "continuity".
  // Sorting applies to the keys inside the later sections.
  writeSource(w, sequence_id, panel_index, panel.shot_order, shot_order_discrepancy);
  writeUnmapped(w, panel);
  writeGeneration(w, panel);
  writeContinuity(w, panel);
  writeEndFrame(w, panel);
  w.EndObject();
  w.EndObject();
  return std::move(w).Finish();
}

TransformedPanel transformPanel(std::string_view sequence_id, std::int64_t panel_index,
                                const StoryboardPanelMetadata& panel) {
  TransformedPanel out;
  Shot& shot = out.shot;
  shot.duration = nonZero(panel.duration);
  // Trimming is limited to the first frame, location, label and acting texts. The other texts are
  // copied with their spaces, and reconstructionDiff trims both sides so that neither treatment
  // shows up as a difference.
  shot.start_state = std::string(TrimSpace(panel.first_frame));
  shot.shot_type = panel.shot_type;
  shot.shot_size = panel.shot_size;
  shot.camera_mode = panel.camera_mode;
  shot.movement = panel.movement;
  shot.movement_detail = panel.movement_detail;
  shot.lens = panel.lens;
  shot.lighting = panel.lighting;
  shot.mood = panel.mood;
  shot.format_note = panel.format_mode;
  shot.color_tone = panel.color_tone;
  shot.continuity_mode = panel.use_previous_shot_ending ? "chain_from_previous" : "independent";
  shot.action_timing = panel.action_timing;
  shot.positive_locks = panel.positive_locks;
  // Trimmed first and tested second, so a location of spaces becomes null rather than an empty
  // override.
  shot.location_override = nonEmpty(TrimSpace(panel.location_map));
  shot.tags = panel.tags;
  shot.notes = panel.notes;
  shot.favorite = panel.favorite;
  shot.label = std::string(TrimSpace(panel.shot_name));

  out.shot_order = panel.shot_order;
  // The stored order counts from 1 and the index from 0. Order 3 at index 2 agrees (2 + 1), order
  // 3 at index 0 does not (0 + 1), and order 0 is never a discrepancy.
  out.shot_order_discrepancy = panel.shot_order != 0 && panel.shot_order != panel_index + 1;
  if (auto doc = legacyMetadataDoc(sequence_id, panel_index, panel, out.shot_order_discrepancy)) {
    shot.legacy_metadata = std::move(*doc);
  }
  out.acting = std::string(TrimSpace(panel.acting));
  out.references = panel.shot_references;
  return out;
}

}  // namespace dr::shotmigration
