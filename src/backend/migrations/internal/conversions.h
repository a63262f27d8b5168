// The migrations of the data conversions group, one constructor per body file; the group
// function (data_conversions.cc) collects them.
#pragma once

#include <string_view>
#include <vector>

#include "backend/db/db.h"
#include "backend/migrations/migration.h"
#include "backend/records/book_pages.h"
#include "base/error.h"

namespace dr::migrations::internal {

Migration BackfillMediaAssetsMigration();          // 024
Migration BackfillGallery3DMediaAssetsMigration(); // 029
Migration BackfillStoragePlanLimitsMigration();    // 046
Migration SceneScriptRevisionsMigration();         // 063
Migration SceneScriptBlockIdentityMigration();     // 073
Migration NarrativeAnchorsMigration();             // 074
Migration GenerationEvidenceMigration();           // 075
Migration BookVersionsMigration();                 // 089
Migration BookDesignMigration();                   // 091
Migration BookPagesMigration();                    // 092

// Steps of the bodies that tests and benchmarks drive on their own.

// One draft (schema version 1, blocks "[]") per scene with non-blank content and no draft yet.
[[nodiscard]] Status backfillSceneScriptDrafts(const db::Handle& db);
// Encodes `pages` as JSON into the chapter's pages column (condition "id = ?").
[[nodiscard]] Status storeChapterPages(const db::Handle& db, std::string_view chapter_id,
                                       const std::vector<ChapterPage>& pages);

// Creates or replaces the BEFORE UPDATE triggers trg_<table>_immutable of the six generation
// evidence tables (SQLite: "<table> are immutable"; PostgreSQL: one function raising
// "<table> is immutable").
[[nodiscard]] Status installGenerationEvidenceProtections(const db::Handle& db);

}  // namespace dr::migrations::internal
