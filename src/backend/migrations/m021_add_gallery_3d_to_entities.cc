// 021: the 3D gallery (a JSON list) of characters, items and places.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

Migration AddGallery3dToEntities() {
  return ColumnMigration("021_add_gallery_3d_to_entities",
                         {
                             {&schema::CharactersTable(), {"gallery_3d"}},
                             {&schema::ItemsTable(), {"gallery_3d"}},
                             {&schema::PlacesTable(), {"gallery_3d"}},
                         });
}

}  // namespace dr::migrations::internal
