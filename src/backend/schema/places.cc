// A place of a universe.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

// UniverseEntityTable turns this list into the full table, so the columns here are just the ones
// specific to places. Text fields left unset are NULL, while status and visual_identity fall back
// to their defaults.
const RecordTable& PlacesTable() {
  static const RecordTable table = UniverseEntityTable(
      "places", {
                    // The descriptive parameters.
                    {"place_type", Of(Type::kText), ""},
                    {"status", Of(Type::kText), "NOT NULL DEFAULT 'active'"},
                    {"climate", Of(Type::kText), ""},
                    {"atmosphere", Of(Type::kText), ""},
                    {"significance", Of(Type::kText), ""},
                    {"visual_identity", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                });
  return table;
}

}  // namespace dr::schema
