// Keyframe sheets and storyboard clip batches (100 to 102, 104) and the stage jobs, camera
// setups and Vidavo scene revisions (103, 105, 110).
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/keyframes.h"
#include "backend/schema/stage.h"

namespace dr::migrations {

using internal::DropColumns;
using internal::DropTables;
using internal::SyncTables;
using internal::TableMigration;

Migration M100KeyframeSheets() {
  return {"100_keyframe_sheets",
          [](const db::Handle& db) {
            return SyncTables(
                db, {&schema::KeyframeSheetsTable(), &schema::KeyframeSheetFramesTable()});
          },
          [](const db::Handle& db) {
            // Dropped in the reverse of the order of creation, frames before their sheets.
            return DropTables(db, {"keyframe_sheet_frames", "keyframe_sheets"});
          }};
}

// Syncs the frames table of 100 once more, so a database that already has it gains
// shared_with_frame_id. The rollback removes just that column and leaves the table and its other
// data in place.
Migration M101KeyframeContinuity() {
  return {
      "101_keyframe_continuity",
      [](const db::Handle& db) { return SyncTables(db, {&schema::KeyframeSheetFramesTable()}); },
      [](const db::Handle& db) {
        return DropColumns(db, "keyframe_sheet_frames", {"shared_with_frame_id"});
      }};
}

Migration M102StoryboardClipBatches() {
  return {"102_storyboard_clip_batches",
          [](const db::Handle& db) {
            // The sheets table from 100 is listed again because it gains clip_batch_id, which ties
            // it to the new batch tables.
            return SyncTables(
                db, {&schema::StoryboardClipBatchesTable(),
                     &schema::StoryboardClipBatchItemsTable(), &schema::KeyframeSheetsTable()});
          },
          [](const db::Handle& db) -> Status {
            // The column on the sheets goes first, then the items, then the batches, so what
            // points at a batch is removed before the batches are. A failure here returns before a
            // table is dropped.
            if (Status st = DropColumns(db, "keyframe_sheets", {"clip_batch_id"}); !st) return st;
            return DropTables(db, {"storyboard_clip_batch_items", "storyboard_clip_batches"});
          }};
}

Migration M103RadizStageJobs() {
  return TableMigration("103_radiz_stage_jobs", schema::RadizStageJobsTable(), false);
}

// Works on the same schema table as 102, so on a migrated database the batches table is already
// there.
Migration M104ClipBatchReservations() {
  return TableMigration("104_clip_batch_reservations", schema::StoryboardClipBatchesTable(), false);
}

Migration M105StageCameraSetups() {
  return TableMigration("105_stage_camera_setups", schema::StageCameraSetupsTable(), false);
}

Migration M110VidavoScene() {
  return {"110_vidavo_scene",
          [](const db::Handle& db) {
            // Covers the stage jobs table of 103 again, next to the new revisions table.
            return SyncTables(
                db, {&schema::RadizStageJobsTable(), &schema::VidavoSceneRevisionsTable()});
          },
          {}};
}

}  // namespace dr::migrations
