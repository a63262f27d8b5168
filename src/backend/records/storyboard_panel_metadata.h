// One storyboard panel in its JSON form. The panel knows 43 keys; every other key of the
// object is kept, with its JSON text, in `extra` and written back, so nothing a newer writer
// added is lost on the way through.
//
// Failure: UnmarshalJSON returns the JSON reader's error and leaves the panel unchanged;
// MarshalJSON fails only when the JSON writer does (an extra value that is not JSON).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dr {

struct StoryboardPanelReference {
  std::string entity_type;  // "entity_type"
  std::string entity_id;    // "entity_id"
  friend bool operator==(const StoryboardPanelReference&,
                         const StoryboardPanelReference&) = default;
};

// Every member is left out of the JSON when empty.
struct StoryboardPanelMetadata {
  std::string shot_name;                      // "shot_name"
  double duration = 0;                        // "duration"
  std::string shot_type;                      // "shot_type"
  std::string shot_size;                      // "shot_size"
  std::int64_t shot_order = 0;                // "shot_order"
  std::string action_dialogue;                // "action_dialogue"
  std::string movement;                       // "movement"
  std::string lens;                           // "lens"
  std::string movement_detail;                // "movement_detail"
  std::string lighting;                       // "lighting"
  std::string mood;                           // "mood"
  std::vector<std::string> color_tone;        // "color_tone"
  std::vector<std::string> tags;              // "tags"
  std::string notes;                          // "notes"
  bool favorite = false;                      // "favorite"
  std::vector<StoryboardPanelReference> shot_references;  // "shot_references"
  std::string generation_model;               // "generation_model"
  std::string frame_generation_model;         // "frame_generation_model"
  std::string frame_generation_image_size;    // "frame_generation_image_size"
  std::string generation_resolution;          // "generation_resolution"
  std::string generation_input_mode;          // "generation_input_mode"
  std::string motion_intensity;               // "motion_intensity"
  bool use_previous_shot_ending = false;      // "use_previous_shot_ending"
  std::string continuity_chain_frame_url;     // "continuity_chain_frame_url"
  std::string continuity_chain_source_video_url;  // "continuity_chain_source_video_url"
  std::string character_consistency;          // "character_consistency"
  std::string production_board_image_url;     // "production_board_image_url"
  std::vector<std::string> production_board_urls;  // "production_board_urls"
  std::int64_t approved_production_board_index = 0;  // "approved_production_board_index"
  std::string end_frame_url;                  // "end_frame_url"
  std::int64_t approved_clip_index = 0;       // "approved_clip_index"
  std::int64_t approved_start_frame_index = 0;  // "approved_start_frame_index"
  std::int64_t approved_end_frame_index = 0;  // "approved_end_frame_index"
  std::vector<std::string> start_frame_urls;  // "start_frame_urls"
  std::vector<std::string> end_frame_urls;    // "end_frame_urls"
  std::string location_map;                   // "location_map"
  std::string first_frame;                    // "first_frame"
  std::string format_mode;                    // "format_mode"
  std::string action_timing;                  // "action_timing"
  std::string acting;                         // "acting"
  std::string positive_locks;                 // "positive_locks"
  std::string camera_mode;                    // "camera_mode"
  std::map<std::string, std::string> clip_poster_urls;  // "clip_poster_urls"
  // The object's other keys with their JSON text; absent when there were none.
  std::optional<std::map<std::string, std::string>> extra;

  // One object with the known members (empty ones left out) and every extra key not already
  // written, all keys in ascending byte order.
  [[nodiscard]] std::expected<std::string, Error> MarshalJSON() const;
  // Replaces the whole panel by the object's known members (missing ones become empty) and
  // keeps its other keys in `extra`.
  [[nodiscard]] Status UnmarshalJSON(std::string_view json_text);

  friend bool operator==(const StoryboardPanelMetadata&,
                         const StoryboardPanelMetadata&) = default;
};

// The panel's JSON form inside other documents (a sequence's list of panels): decoding and
// writing a panel nested in a list keeps its extra keys the same way.
namespace json {
template <typename R>
struct RecordSpec;
class Writer;
}  // namespace json
const json::RecordSpec<StoryboardPanelMetadata>& JsonRecord(const StoryboardPanelMetadata*);
const json::RecordSpec<StoryboardPanelReference>& JsonRecord(const StoryboardPanelReference*);
void Encode(json::Writer& w, const StoryboardPanelMetadata& panel);

// The panel's known keys, in the order they are declared above.
extern const std::array<std::string_view, 43> kStoryboardPanelKnownKeys;

}  // namespace dr
