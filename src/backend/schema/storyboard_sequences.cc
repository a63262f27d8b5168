// A legacy storyboard sequence of a scene: panels as parallel URL lists and panel metadata.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

// The shot backfill takes geo_layout and art_direction from these rows to decide a scene's
// directing intent; both may be null.
const RecordTable& StoryboardSequencesTable() {
  // The empty defaults differ by type: '{}' is an empty PostgreSQL array for the kTextArray
  // columns, while '[]' is an empty JSON list for the kJson ones. The column named order is an SQL
  // keyword, so hand-written statements must quote it. The scene index has no filter, so it also
  // covers soft-deleted rows, and a query for live sequences must exclude those itself.
  static const RecordTable table = {
      .name = "storyboard_sequences",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"scene_id", Of(Type::kText), "NOT NULL"},
              {"project_id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"name", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"description", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"art_direction", Of(Type::kText), ""},
              {"geo_layout", Of(Type::kJson), ""},
              {"style_reference_url", Of(Type::kText), ""},
              {"order", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
              {"storyboard_urls", Of(Type::kTextArray), "NOT NULL DEFAULT '{}'"},
              {"storyboard_image_urls", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
              {"storyboard_videos", Of(Type::kTextArray), "NOT NULL DEFAULT '{}'"},
              {"storyboard_video_urls", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
              {"thumbnail", Of(Type::kText), ""},
              {"duration", Of(Type::kDouble), "NOT NULL DEFAULT 0"},
              {"panel_metadata", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
          },
          {SoftDeleteTimestampColumns()}),
      .primary_key = {"id"},
      .indexes = {{.name = "idx_storyboard_sequences_scene",
                   .columns = {"scene_id"},
                   .unique = false,
                   .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
