// 010: the saved prompts of a user.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

// Builds migration 010 by handing ColumnMigration its ID and a single entry that pairs the users
// record with prompt_library; no SQL for existing rows is passed.
Migration AddPromptLibrary() {
  return ColumnMigration("010_add_prompt_library", {
                                                       {&schema::UsersTable(), {"prompt_library"}},
                                                   });
}

}  // namespace dr::migrations::internal
