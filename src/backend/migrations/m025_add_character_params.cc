// 025: the descriptive parameters of characters. Rows that predate them, or left them empty,
// get the defaults: status `active`, canon status `canon`, empty JSON lists and objects.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

Migration AddCharacterParams() {
  return ColumnMigration(
      "025_add_character_params",
      {{&schema::CharactersTable(),
        {"role", "status", "archetype", "traits", "visual_identity", "ai_profile", "canon_status",
         "age", "pronouns", "occupation", "backstory", "personality", "motivations", "flaws",
         "relationships", "speech_style", "tags"}}},
      {"UPDATE characters SET status = 'active' WHERE status IS NULL OR status = ''",
       "UPDATE characters SET canon_status = 'canon' WHERE canon_status IS NULL OR canon_status = ''",
       "UPDATE characters SET traits = '[]' WHERE traits IS NULL",
       "UPDATE characters SET visual_identity = '{}' WHERE visual_identity IS NULL",
       "UPDATE characters SET ai_profile = '{}' WHERE ai_profile IS NULL",
       "UPDATE characters SET motivations = '[]' WHERE motivations IS NULL",
       "UPDATE characters SET flaws = '[]' WHERE flaws IS NULL",
       "UPDATE characters SET relationships = '[]' WHERE relationships IS NULL",
       "UPDATE characters SET tags = '[]' WHERE tags IS NULL"});
}

}  // namespace dr::migrations::internal
