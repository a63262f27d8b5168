// 033 to 035: the descriptive parameters of items, places, universes and projects. Rows that
// predate them, or left the status empty, get the default status: items `intact`, places
// `active`, projects `idea`.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

Migration AddItemPlaceParams() {
  return ColumnMigration(
      "033_add_item_place_params",
      {{&schema::ItemsTable(), {"item_type", "status", "rarity", "significance", "visual_identity"}},
       {&schema::PlacesTable(),
        {"place_type", "status", "climate", "atmosphere", "significance", "visual_identity"}}},
      {"UPDATE items SET status = 'intact' WHERE status IS NULL OR status = ''",
       "UPDATE places SET status = 'active' WHERE status IS NULL OR status = ''"});
}

Migration AddUniverseParams() {
  return ColumnMigration("034_add_universe_params",
                         {{&schema::UniversesTable(),
                           {"setting", "tone", "era", "scale", "themes", "rules_summary",
                            "visual_identity", "canon_scope", "influences"}}});
}

Migration AddProjectParams() {
  return ColumnMigration(
      "035_add_project_params",
      {{&schema::ProjectsTable(),
        {"format", "status", "tone", "target_length", "audience", "themes", "narrative_structure",
         "current_phase"}}},
      {"UPDATE projects SET status = 'idea' WHERE status IS NULL OR status = ''"});
}

}  // namespace dr::migrations::internal
