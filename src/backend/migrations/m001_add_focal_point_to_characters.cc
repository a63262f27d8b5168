// 001: the focal point of characters, each coordinate null or within 0 to 100.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

Migration AddFocalPointToCharacters() {
  return ColumnMigration("001_add_focal_point_to_characters",
                         {
                             {&schema::CharactersTable(), {"focal_point_x", "focal_point_y"}},
                         });
}

}  // namespace dr::migrations::internal
