// An item (a prop or artefact) of a universe.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

const RecordTable& ItemsTable() {
  static const RecordTable table = UniverseEntityTable(
      "items", {
                   // The descriptive parameters.
                   {"item_type", Of(Type::kText), ""},
                   {"status", Of(Type::kText), "NOT NULL DEFAULT 'intact'"},
                   {"rarity", Of(Type::kText), ""},
                   {"significance", Of(Type::kText), ""},
                   {"visual_identity", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
               });
  return table;
}

}  // namespace dr::schema
