/*
 * Builds the list of migrations 023 to 049 by calling one factory per migration, in ascending
 * order of their IDs. The order matters because a migration may rely on tables or columns from an
 * earlier one; each call returns a new list that the caller owns.
 */
#include "backend/migrations/internal/groups.h"
#include "backend/migrations/internal/migrations_023_049.h"

namespace dr::migrations::internal {

std::vector<Migration> Migrations023To049() {
  return {CreateMediaAssets(),
          AddCharacterParams(),
          CreateMediaTags(),
          CreateCollections(),
          CreateMediaAiLabels(),
          AddSceneProfileImage(),
          AddStoryboardSequencePanelMetadata(),
          AddEntityReferenceImage(),
          AddItemPlaceParams(),
          AddUniverseParams(),
          AddProjectParams(),
          AddCharacterVoiceId(),
          AddCharacterProfileAudio(),
          CreateChapters(),
          SplitProjectShelves(),
          AddChapterContext(),
          CreateFeedbackTickets(),
          CreateMediaExportJobs(),
          UserStudioGuides(),
          McpOauth(),
          UserCustomPicture(),
          AddCharacterKlingVoiceId(),
          AddCharacterGenderOpenaiVoice(),
          AddStoryboardSequenceArtDirection()};
}

}  // namespace dr::migrations::internal
