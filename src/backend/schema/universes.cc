// A story universe: its setting and canon, shared by projects and entities.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

// Tone, era and the other texts declared without a default may be null, whereas name and
// description fall back to an empty string.
const RecordTable& UniversesTable() {
  // The JSON defaults set the shape readers can expect: themes and influences start as lists,
  // visual_identity as an object. Gallery, focal point and timestamp columns come from shared
  // helpers, so a change to a helper reaches the other tables that use it.
  static const RecordTable table = {
      .name = "universes",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"name", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"description", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"profile_image", Of(Type::kText), ""},
              {"setting", Of(Type::kText), ""},
              {"tone", Of(Type::kText), ""},
              {"era", Of(Type::kText), ""},
              {"scale", Of(Type::kText), ""},
              {"themes", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
              {"rules_summary", Of(Type::kText), ""},
              {"visual_identity", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
              {"canon_scope", Of(Type::kText), ""},
              {"influences", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
          },
          {GalleryColumns(), FocalPointColumns(), SoftDeleteTimestampColumns()}),
      .primary_key = {"id"},
      .indexes =
          {{.name = "idx_universes_user", .columns = {"user_id"}, .unique = false, .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
