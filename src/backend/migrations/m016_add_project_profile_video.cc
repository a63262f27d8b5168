// 016: the profile video of a project.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

// Builds migration 016 from one entry that pairs the projects record with profile_video; existing
// rows get no SQL of their own from here.
Migration AddProjectProfileVideo() {
  return ColumnMigration("016_add_project_profile_video",
                         {
                             {&schema::ProjectsTable(), {"profile_video"}},
                         });
}

}  // namespace dr::migrations::internal
