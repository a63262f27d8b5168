// A character of a universe: profile media, descriptive parameters and voices.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

// The shared builder places these columns after its own eight leading ones and before the
// galleries, focal point and timestamps, and names the index idx_characters_universe. A column the
// builder already supplies, such as name or description, must not be repeated here, because the
// lists are joined without a check for duplicates.
const RecordTable& CharactersTable() {
  // Each not-null column in this list has a default, so a character can be inserted with only id
  // and user_id. JSON lists start as '[]' and JSON objects as '{}', so readers get an empty
  // document instead of null; most free-text fields stay null until set. age is text, so it can
  // hold a description as well as a number.
  static const RecordTable table = UniverseEntityTable(
      "characters", {
                        {"profile_video", Of(Type::kText), ""},
                        {"profile_audio", Of(Type::kText), ""},
                        // The descriptive parameters.
                        {"role", Of(Type::kText), ""},
                        {"status", Of(Type::kText), "NOT NULL DEFAULT 'active'"},
                        {"archetype", Of(Type::kText), ""},
                        {"traits", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                        {"visual_identity", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                        {"ai_profile", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                        {"canon_status", Of(Type::kText), "NOT NULL DEFAULT 'canon'"},
                        {"age", Of(Type::kText), ""},
                        {"pronouns", Of(Type::kText), ""},
                        {"occupation", Of(Type::kText), ""},
                        {"backstory", Of(Type::kText), ""},
                        {"personality", Of(Type::kText), ""},
                        {"motivations", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                        {"flaws", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                        {"relationships", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                        {"speech_style", Of(Type::kText), ""},
                        {"tags", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                        // Voices.
                        {"voice_id", Of(Type::kText), ""},
                        {"kling_voice_id", Of(Type::kText), ""},
                        {"gender", Of(Type::kText), ""},
                        {"openai_voice", Of(Type::kText), ""},
                    });
  return table;
}

}  // namespace dr::schema
