/*
 * Declares the table of numbered book snapshots, where a unique index lets a project use each
 * version number once.
 */
#include "backend/schema/book_versions.h"

namespace dr::schema {

// version has no default, so the writer must choose it: a second row for the same project with
// version 3 is refused, while another project may have its own 3. Design and pages may be null,
// but chapters falls back to an empty list.
const RecordTable& BookVersionsTable() {
  static const RecordTable table{
      .name = "book_versions",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"project_id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"version", Of(Type::kInteger), "NOT NULL"},
                  {"title", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"note", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"chapters", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                  {"book_design", Of(Type::kJson), ""},
                  {"book_pages", Of(Type::kJson), ""},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_book_versions_project_version",
                   .columns = {"project_id", "version"}, .unique = true, .where = ""}}};
  return table;
}

}  // namespace dr::schema
