/*
 * Declares two parent and child pairs, keyframe sheets with their frames and clip batches with
 * their items, using short column helpers. The pairs are linked by ids: a sheet can name a clip
 * batch, a batch its sheet, and an item the frame it starts from. The initialisers are positional,
 * so the order of name, columns, primary key and indexes must be kept.
 */
#include "backend/schema/keyframes.h"

#include "backend/schema/column_shorthands.h"

namespace dr::schema {
using namespace shorthand;

// The grid defaults to 1 by 1, a single cell; 2 rows and 3 columns give 6.
const RecordTable& KeyframeSheetsTable() {
  static const RecordTable table{
      "keyframe_sheets",
      {Id(),
       NotNullText("user_id"),
       NotNullText("project_id"),
       NotNullText("storyboard_id"),
       Text("scene_id"),
       State("status", "draft"),
       EmptyText("prompt"),
       EmptyText("image_url"),
       Int("grid_rows", "NOT NULL DEFAULT 1"),
       Int("grid_cols", "NOT NULL DEFAULT 1"),
       {"model", Varchar(128), "NOT NULL DEFAULT ''"},
       Text("clip_batch_id"),
       Text("error"),
       CreatedAt(),
       UpdatedAt()},
      {"id"},
      {Index("idx_keyframe_sheets_storyboard", {"storyboard_id", "created_at"})}};
  return table;
}

// A frame_index can occur once per sheet and must be given, as it has no default.
const RecordTable& KeyframeSheetFramesTable() {
  static const RecordTable table{
      "keyframe_sheet_frames",
      {Id(), Parent("sheet_id", "keyframe_sheets"), Text("shot_id"), Int("frame_index", "NOT NULL"),
       EmptyText("image_url"), Json("crop"), Text("shared_with_frame_id"), CreatedAt(),
       UpdatedAt()},
      {"id"},
      {Unique("idx_keyframe_sheet_frames_sheet_index", {"sheet_id", "frame_index"})}};
  return table;
}

// Numeric(12, 3) keeps three decimals and nine digits before the point, so the largest reservation
// is 999999999.999. The reservation has its own status, separate from the progress of the batch.
const RecordTable& StoryboardClipBatchesTable() {
  static const RecordTable table{
      "storyboard_clip_batches",
      {Id(),
       NotNullText("user_id"),
       NotNullText("project_id"),
       NotNullText("storyboard_id"),
       Text("keyframe_sheet_id"),
       State("status", "queued"),
       {"model", Varchar(128), "NOT NULL DEFAULT ''"},
       Json("settings"),
       Int("total_items"),
       Int("completed_items"),
       Int("failed_items"),
       {"reserved_credits", Numeric(12, 3), "NOT NULL DEFAULT 0"},
       Text("reservation_id"),
       State("reservation_status", "none"),
       Time("reservation_expires_at"),
       Text("error"),
       CreatedAt(),
       UpdatedAt(),
       Time("completed_at")},
      {"id"},
      {Index("idx_storyboard_clip_batches_storyboard", {"storyboard_id", "created_at"})}};
  return table;
}

// A shot can occur once in a batch; generating it again takes another batch or a change to the
// existing item.
const RecordTable& StoryboardClipBatchItemsTable() {
  static const RecordTable table{
      "storyboard_clip_batch_items",
      {Id(), Parent("batch_id", "storyboard_clip_batches"), NotNullText("shot_id"),
       Text("keyframe_frame_id"), Int("position"), State("status", "queued"), Text("operation_id"),
       EmptyText("result_url"), Text("error"), CreatedAt(), UpdatedAt()},
      {"id"},
      {Unique("idx_storyboard_clip_batch_items_batch_shot", {"batch_id", "shot_id"})}};
  return table;
}

}  // namespace dr::schema
