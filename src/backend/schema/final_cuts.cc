// An exported cut: the rendered file, its downloads and shares, and the snapshot it came from.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

// Unlike project_id, user_id and name, cut_id has no default, so an insert that leaves out the cut
// fails. The index on it is not unique, so one cut can have several exports. The snapshot hash,
// cut version and hash version accept null, which keeps "not recorded" apart from a real version
// number. Shares start as an empty JSON array and export settings as an empty object; readers must
// expect those two shapes.
const RecordTable& FinalCutsTable() {
  static const RecordTable table = {
      .name = "final_cuts",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"cut_id", Of(Type::kText), "NOT NULL"},
              {"project_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"user_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"name", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"url", Of(Type::kText), ""},
              {"thumbnail", Of(Type::kText), ""},
              {"duration", Of(Type::kDouble), "NOT NULL DEFAULT 0"},
              {"export_settings", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
              {"download_count", Of(Type::kBigint), "NOT NULL DEFAULT 0"},
              {"social_shares", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
              {"snapshot_hash", Of(Type::kText), ""},
              {"cut_version", Of(Type::kBigint), ""},
              {"hash_version", Of(Type::kInteger), ""},
          },
          {SoftDeleteTimestampColumns()}),
      .primary_key = {"id"},
      .indexes =
          {{.name = "idx_final_cuts_cut", .columns = {"cut_id"}, .unique = false, .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
