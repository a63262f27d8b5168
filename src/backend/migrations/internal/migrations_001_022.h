// The migrations 001 to 003 and 007 to 022, one function each (defined in the file named
// after the migration).
#pragma once

#include "backend/migrations/migration.h"

namespace dr::migrations::internal {

// Each function returns a Migration by value; in 002, 003 and 008 that value holds an ID and two
// callbacks, Migrate and Rollback, so calling the function there runs no SQL until a callback is
// invoked with a handle.
Migration AddFocalPointToCharacters();      // 001
Migration ConvertScopesToJsonb();           // 002
Migration AddSocialSharesTable();           // 003
Migration AddFocalPointToAllEntities();     // 007
// Needs the columns of 001 (characters) and 007 (the other five tables) in place, since its UPDATE
// names them directly.
Migration SetDefaultFocalPoints();          // 008
Migration AddPlaceItemGalleryAudios();      // 009
Migration AddPromptLibrary();               // 010
Migration RemoveUniversesIsPublic();        // 011
Migration AddSceneFocalPoint();             // 012
Migration UpdateCreditBalancePrecision();   // 013
Migration AddStorageSubscriptions();        // 014
Migration AddProjectGalleryVideosAudios();  // 015
Migration AddProjectProfileVideo();         // 016
Migration AddSceneStoryboardImageUrls();    // 017
Migration AddSceneStoryboardVideoUrls();    // 018
Migration AddGenerationWorkflows();         // 019
Migration AddWorkflowTemplates();           // 020
Migration AddGallery3dToEntities();         // 021
Migration AddSceneStageData();              // 022

}  // namespace dr::migrations::internal
