// Legacy storyboard data for shot backfill tests: the schema as the backfill meets it (the base
// tables and every migration up to the shot tables), owners, entities, indexed media and legacy
// sequences written as real rows, and table reads that look the same on both engines.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::shotmigration::testing {

// The base schema and the registry up to and including the shot tables (071).
[[nodiscard]] Status PrepareShotSchema(const db::Handle& db);

// A user, a project and the scenes, all owned by "u1" / "p1".
[[nodiscard]] Status InsertOwners(const db::Handle& db, const std::vector<std::string>& scene_ids);

// A character, place or item ("characters", "places", "items"), soft-deleted when asked.
[[nodiscard]] Status InsertEntity(const db::Handle& db, const std::string& table,
                                  const std::string& id, bool deleted = false);

// A media asset `media_id` whose variant index holds `url`.
[[nodiscard]] Status InsertMedia(const db::Handle& db, const std::string& url,
                                 const std::string& media_id);

struct LegacySequence {
  std::string id;
  std::string scene_id;
  std::string project_id = "p1";
  std::string user_id = "u1";
  std::string name;
  std::string art_direction;
  std::string geo_layout_json;  // JSON text; empty for null
  std::string style_reference_url;
  std::int64_t order = 0;
  std::vector<std::string> storyboard_urls;
  std::string storyboard_image_urls_json = "[]";
  std::vector<std::string> storyboard_videos;
  std::string storyboard_video_urls_json = "[]";
  std::string thumbnail;
  double duration = 0;
  std::string panel_metadata_json = "[]";
  std::string created_at = "2024-01-01T00:00:00Z";
};

[[nodiscard]] Status InsertSequence(const db::Handle& db, const LegacySequence& sequence);

// The rows of `sql`, each as its cells joined by " | ": null as NULL, JSON text columns (named
// in `json_columns`) re-written with sorted keys, text arrays (named in `array_columns`) as
// [a,b], flags as true/false.
[[nodiscard]] std::expected<std::vector<std::string>, Error> TableRows(
    const db::Handle& db, const std::string& sql, const std::vector<std::string>& json_columns = {},
    const std::vector<std::string>& array_columns = {});

}  // namespace dr::shotmigration::testing
