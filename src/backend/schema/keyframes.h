// Record types of keyframe sheets (a generated grid of key frames for a storyboard's shots, one
// frame row per cell, frames that share a cell with another referring to it) and of storyboard
// clip batches (one clip generation per item, with the credit reservation of the batch).
//
// Each function returns its table's declaration, built once and never changed; nothing here
// fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& KeyframeSheetsTable();            // KeyframeSheet
const RecordTable& KeyframeSheetFramesTable();       // KeyframeSheetFrame
const RecordTable& StoryboardClipBatchesTable();     // StoryboardClipBatch
const RecordTable& StoryboardClipBatchItemsTable();  // StoryboardClipBatchItem

}  // namespace dr::schema
