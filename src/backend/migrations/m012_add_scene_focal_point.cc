// 012: range-checked focal points for scenes.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

// Builds migration 012 from one entry for the scenes record, so both coordinates come and go under
// the same ID, and no SQL for existing rows is passed.
Migration AddSceneFocalPoint() {
  return ColumnMigration("012_add_scene_focal_point",
                         {
                             {&schema::ScenesTable(), {"focal_point_x", "focal_point_y"}},
                         });
}

}  // namespace dr::migrations::internal
