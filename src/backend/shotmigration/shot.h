// The shot record: one shot of a canonical storyboard (table "shots"), as the shot backfill
// builds and writes it. Text-array columns are plain lists; JSON columns hold their JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dr {

struct Shot {
  std::string id;
  std::string scene_id;
  std::string project_id;
  std::string user_id;
  std::string directing_intent_id;
  std::string status = "draft";
  std::int64_t semantic_version = 1;
  std::optional<double> duration;
  std::string start_state;
  std::string end_state;
  std::string shot_type;
  std::string shot_size;
  std::string shot_size_custom;
  std::string camera_mode;
  std::string movement;
  std::string movement_detail;
  std::string lens;
  std::vector<std::string> normalized_directing_fields;
  std::string camera_intent = "{}";
  std::string lens_intent = "{}";
  std::string movement_intent = "{}";
  std::string composition_intent = "{}";
  std::string lighting_intent = "{}";
  std::string atmosphere_intent = "{}";
  std::string temporal_intent = "{}";
  std::string lighting;
  std::string mood;
  std::string format_note;
  std::vector<std::string> color_tone;
  std::string continuity_mode = "independent";
  std::string action_timing;
  std::string positive_locks;
  std::optional<std::string> location_override;
  std::vector<std::string> tags;
  std::string notes;
  bool favorite = false;
  std::string label;
  std::optional<std::string> blocking;
  // Empty when the document could not be written: the column default "{}" is stored then.
  std::string legacy_metadata;
};

}  // namespace dr
