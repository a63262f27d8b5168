// 022: the stage layout of a scene (a JSON object).
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

Migration AddSceneStageData() {
  return ColumnMigration("022_add_scene_stage_data", {
                                                         {&schema::ScenesTable(), {"stage_data"}},
                                                     });
}

}  // namespace dr::migrations::internal
