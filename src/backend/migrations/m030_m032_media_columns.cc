// 030 to 032: a profile image for scenes, panel metadata for storyboard sequences (an empty
// list by default) and a reference image for characters, places and items.
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {

Migration AddSceneProfileImage() {
  return ColumnMigration("030_add_scene_profile_image",
                         {{&schema::ScenesTable(), {"profile_image"}}});
}

Migration AddStoryboardSequencePanelMetadata() {
  return ColumnMigration("031_add_storyboard_sequence_panel_metadata",
                         {{&schema::StoryboardSequencesTable(), {"panel_metadata"}}});
}

Migration AddEntityReferenceImage() {
  return ColumnMigration("032_add_entity_reference_image",
                         {{&schema::CharactersTable(), {"reference_image"}},
                          {&schema::PlacesTable(), {"reference_image"}},
                          {&schema::ItemsTable(), {"reference_image"}}});
}

}  // namespace dr::migrations::internal
