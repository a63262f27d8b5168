/*
 * Builds the list of migrations 001 to 022 by calling one factory per migration; the element order
 * is the registration order, so 008, which fills focal points, comes after 001 and 007, which add
 * the columns.
 */
#include "backend/migrations/internal/migrations_001_022.h"

#include "backend/migrations/internal/groups.h"

namespace dr::migrations::internal {

std::vector<Migration> Migrations001To022() {
  return {
      AddFocalPointToCharacters(),
      ConvertScopesToJsonb(),
      AddSocialSharesTable(),
      AddFocalPointToAllEntities(),
      SetDefaultFocalPoints(),
      AddPlaceItemGalleryAudios(),
      AddPromptLibrary(),
      RemoveUniversesIsPublic(),
      AddSceneFocalPoint(),
      UpdateCreditBalancePrecision(),
      AddStorageSubscriptions(),
      AddProjectGalleryVideosAudios(),
      AddProjectProfileVideo(),
      AddSceneStoryboardImageUrls(),
      AddSceneStoryboardVideoUrls(),
      AddGenerationWorkflows(),
      AddWorkflowTemplates(),
      AddGallery3dToEntities(),
      AddSceneStageData(),
  };
}

}  // namespace dr::migrations::internal
