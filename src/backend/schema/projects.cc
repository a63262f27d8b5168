// A project (a movie or a book) of a user, optionally inside a universe.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

// The table's own columns go to Columns together with the shared gallery, focal-point and
// soft-delete groups, so an edit to one of those groups reaches the scenes table too. A project
// outside a universe stores '' in universe_id, not NULL, so a query for such rows must compare
// with ''. The themes column starts as an empty JSON list, while book_design and book_pages may be
// NULL. The format, status and shelf columns carry defaults but no CHECK, so the database accepts
// other words there.
const RecordTable& ProjectsTable() {
  static const RecordTable table = {
      .name = "projects",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"universe_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"name", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"description", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"profile_image", Of(Type::kText), ""},
              {"profile_video", Of(Type::kText), ""},
              {"format", Of(Type::kText), "NOT NULL DEFAULT 'feature'"},
              {"status", Of(Type::kText), "NOT NULL DEFAULT 'idea'"},
              {"tone", Of(Type::kText), ""},
              {"target_length", Of(Type::kText), ""},
              {"audience", Of(Type::kText), ""},
              {"themes", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
              {"narrative_structure", Of(Type::kText), ""},
              {"current_phase", Of(Type::kText), ""},
              {"shelf", Of(Type::kText), "NOT NULL DEFAULT 'movie'"},
              {"book_design", Of(Type::kJson), ""},
              {"book_pages", Of(Type::kJson), ""},
          },
          {GalleryColumns(), FocalPointColumns(), SoftDeleteTimestampColumns()}),
      .primary_key = {"id"},
      .indexes =
          {{.name = "idx_projects_user", .columns = {"user_id"}, .unique = false, .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
