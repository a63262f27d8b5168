// 007: range-checked focal points for users, items, places, universes and projects.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

// Hands ColumnMigration one entry per table, pairing its declaration with the same two column
// names; no type or range is written here. Characters are absent because 001 covers them. 008
// updates both columns in all five tables, so it has to run after this one.
Migration AddFocalPointToAllEntities() {
  return ColumnMigration("007_add_focal_point_to_all_entities",
                         {
                             {&schema::UsersTable(), {"focal_point_x", "focal_point_y"}},
                             {&schema::ItemsTable(), {"focal_point_x", "focal_point_y"}},
                             {&schema::PlacesTable(), {"focal_point_x", "focal_point_y"}},
                             {&schema::UniversesTable(), {"focal_point_x", "focal_point_y"}},
                             {&schema::ProjectsTable(), {"focal_point_x", "focal_point_y"}},
                         });
}

}  // namespace dr::migrations::internal
