// The migrations that add a column or two to one table: character voices and profile audio
// (036, 037, 047, 048), the users' studio guides and custom picture (043, 045), and the art
// direction of storyboard sequences (049).
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

Migration AddCharacterVoiceId() {
  return ColumnMigration("036_add_character_voice_id", {{&schema::CharactersTable(), {"voice_id"}}});
}

Migration AddCharacterProfileAudio() {
  return ColumnMigration("037_add_character_profile_audio",
                         {{&schema::CharactersTable(), {"profile_audio"}}});
}

Migration UserStudioGuides() {
  return ColumnMigration("043_user_studio_guides",
                         {{&schema::UsersTable(), {"studio_guides_enabled", "studio_tours_dismissed"}}});
}

Migration UserCustomPicture() {
  return ColumnMigration("045_user_custom_picture", {{&schema::UsersTable(), {"custom_picture"}}});
}

Migration AddCharacterKlingVoiceId() {
  return ColumnMigration("047_add_character_kling_voice_id",
                         {{&schema::CharactersTable(), {"kling_voice_id"}}});
}

Migration AddCharacterGenderOpenaiVoice() {
  return ColumnMigration("048_add_character_gender_openai_voice",
                         {{&schema::CharactersTable(), {"gender", "openai_voice"}}});
}

Migration AddStoryboardSequenceArtDirection() {
  return ColumnMigration("049_add_storyboard_sequence_art_direction",
                         {{&schema::StoryboardSequencesTable(), {"art_direction", "style_reference_url"}}});
}

}  // namespace dr::migrations::internal
