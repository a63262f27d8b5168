#include "backend/migrations/internal/conversions.h"
#include "backend/migrations/internal/groups.h"

namespace dr::migrations::internal {

std::vector<Migration> DataConversionMigrations() {
  return {BackfillMediaAssetsMigration(),      BackfillGallery3DMediaAssetsMigration(),
          BackfillStoragePlanLimitsMigration(), SceneScriptRevisionsMigration(),
          SceneScriptBlockIdentityMigration(),  NarrativeAnchorsMigration(),
          GenerationEvidenceMigration(),        BookVersionsMigration(),
          BookDesignMigration(),                BookPagesMigration()};
}

}  // namespace dr::migrations::internal
