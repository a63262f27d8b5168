// 009: audio galleries for places and items.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

// Passes ColumnMigration the one column name gallery_audios for two tables, each with its schema
// declaration; the column's type and default are not stated in this list.
Migration AddPlaceItemGalleryAudios() {
  return ColumnMigration("009_add_place_item_gallery_audios",
                         {
                             {&schema::PlacesTable(), {"gallery_audios"}},
                             {&schema::ItemsTable(), {"gallery_audios"}},
                         });
}

}  // namespace dr::migrations::internal
