/*
 * Declares the chapters table, with one index for a project's live chapters in order and another
 * for a user's chapters, deleted ones included.
 */
#include "backend/schema/chapters.h"

#include <string>

namespace dr::schema {

// The context default is spliced into a quoted SQL literal, giving
// '{"characters":[],"places":[],"items":[]}'; a single quote in the constant would end that
// literal early. "order" is an SQL keyword and has to be quoted in statements. The project index
// leaves out soft-deleted rows and is not unique, so two live chapters may share an order value,
// such as the default 0.
const RecordTable& ChaptersTable() {
  static const RecordTable table{
      .name = "chapters",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"project_id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"title", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"description", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"order", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  {"context", Of(Type::kJson),
                   std::string("NOT NULL DEFAULT '") + kEmptyChapterContext + "'"},
                  {"pages", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                  // Added to older databases by 088.
                  {"panel_images", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"deleted_at", Of(Type::kTimestamp), ""}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_chapters_project_order",
                   .columns = {"project_id", "order"},
                   .unique = false,
                   .where = "deleted_at IS NULL"},
                  {.name = "idx_chapters_owner",
                   .columns = {"user_id"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

}  // namespace dr::schema
