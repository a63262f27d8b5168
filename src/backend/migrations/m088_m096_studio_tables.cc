/*
 * Defines the migrations that add panel images to chapters and create the tables for cut edit
 * plans, chapter sequence templates, bubble styles, character rig jobs and generated media
 * deliveries. Most hand a schema table to a shared helper; the rig job migration spells out its
 * own steps.
 */
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/chapter_authoring.h"
#include "backend/schema/chapters.h"
#include "backend/schema/studio_misc.h"

namespace dr::migrations {

using internal::TableMigration;

Migration M088ChapterPanelImages() {
  // The column is given by name against the schema table, so its type is not repeated here.
  return internal::ColumnMigration("088_chapter_panel_images",
                                   {{&schema::ChaptersTable(), {"panel_images"}}});
}

Migration M090CutEditPlans() {
  return TableMigration("090_cut_edit_plans", schema::CutEditPlansTable());
}
Migration M093ChapterSequenceTemplates() {
  return TableMigration("093_chapter_sequence_templates", schema::ChapterSequenceTemplatesTable());
}
Migration M094ChapterBubbleStyles() {
  return TableMigration("094_chapter_bubble_styles", schema::ChapterBubbleStylesTable());
}

// Only when the table is missing: an existing rig job table is left as it is.
Migration M095CharacterRigJobs() {
  return {"095_character_rig_jobs",
          [](const db::Handle& db) -> Status {
            // The result holds a bool or an error. A failed lookup must be returned first, or it
            // could not be told from a missing table.
            auto exists = TableExists(db, schema::CharacterRigJobsTable().name);
            if (!exists) return Fail(exists.error());
            if (*exists) return {};
            return internal::SyncTables(db, {&schema::CharacterRigJobsTable()});
          },
          [](const db::Handle& db) { return internal::DropTables(db, {"character_rig_jobs"}); }};
}

Migration M096GeneratedMediaDeliveries() {
  return TableMigration("096_generated_media_deliveries", schema::GeneratedMediaDeliveriesTable());
}

}  // namespace dr::migrations
