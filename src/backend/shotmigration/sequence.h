// The legacy storyboard sequence (table "storyboard_sequences") as the shot backfill reads it:
// one row per sequence with its ordered panels and the four per-panel URL arrays.
#pragma once

#include <string>
#include <vector>

#include "backend/records/storyboard_panel_metadata.h"

namespace dr {

struct StoryboardSequence {
  std::string id;
  std::string scene_id;
  std::string project_id;
  std::string user_id;
  std::string name;
  std::string description;
  std::string art_direction;
  std::string geo_layout;
  std::string style_reference_url;
  std::int64_t order = 0;
  std::vector<std::string> storyboard_urls;  // one primary illustration URL per panel
  std::vector<std::vector<std::string>> storyboard_image_urls;  // illustration candidates
  std::vector<std::string> storyboard_videos;  // one primary clip URL per panel
  std::vector<std::vector<std::string>> storyboard_video_urls;  // clip candidates
  std::string thumbnail;
  double duration = 0;
  std::vector<StoryboardPanelMetadata> panel_metadata;
};

}  // namespace dr
