// 015: video and audio galleries for projects.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

// Builds migration 015 from one entry for the projects record that names both gallery columns, so
// they share one ID; no SQL for existing rows is passed.
Migration AddProjectGalleryVideosAudios() {
  return ColumnMigration("015_add_project_gallery_videos_audios",
                         {
                             {&schema::ProjectsTable(), {"gallery_videos", "gallery_audios"}},
                         });
}

}  // namespace dr::migrations::internal
