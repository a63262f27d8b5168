// A scene of a project: its script content, galleries, storyboard media and stage.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

const RecordTable& ScenesTable() {
  static const RecordTable table = {
      .name = "scenes",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"project_id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"chapter_id", Of(Type::kText), ""},
              {"name", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"description", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"content", Of(Type::kText), ""},
              {"order", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
              {"profile_image", Of(Type::kText), ""},
              // One primary illustration and clip URL per storyboard panel, and the candidates
              // per panel (JSON lists of URL lists).
              {"storyboard_urls", Of(Type::kTextArray), "NOT NULL DEFAULT '{}'"},
              {"storyboard_videos", Of(Type::kTextArray), "NOT NULL DEFAULT '{}'"},
              {"storyboard_image_urls", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
              {"storyboard_video_urls", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
              {"stage_data", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
          },
          {GalleryColumns(), FocalPointColumns(), SoftDeleteTimestampColumns()}),
      .primary_key = {"id"},
      .indexes =
          {{.name = "idx_scenes_project", .columns = {"project_id"}, .unique = false, .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
