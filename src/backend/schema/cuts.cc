// An edit (cut) of a project: the cut document, its thumbnail and version.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

// A cut needs only an id from its writer: project, user and name fall back to '', data to '{}',
// duration to 0 and version to 1. The two composition columns may be null, so a cut can exist
// without a composition. The project index is not unique, so one project can hold several cuts.
const RecordTable& CutsTable() {
  // Built on the first call; the returned reference stays valid until program exit.
  static const RecordTable table = {
      .name = "cuts",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"project_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"user_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"name", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"data", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
              {"thumbnail", Of(Type::kText), ""},
              {"duration", Of(Type::kDouble), "NOT NULL DEFAULT 0"},
              {"version", Of(Type::kBigint), "NOT NULL DEFAULT 1"},
              {"source_composition_id", Of(Type::kText), ""},
              {"compile_record_id", Of(Type::kText), ""},
          },
          {SoftDeleteTimestampColumns()}),
      .primary_key = {"id"},
      .indexes =
          {{.name = "idx_cuts_project", .columns = {"project_id"}, .unique = false, .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
