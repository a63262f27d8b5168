// Labels a model gave a media asset (`media_asset_ai_labels`): kind (object, scene, style ...),
// the label, the model's confidence and which model said so.
//
// The function returns the record type's table declaration, built once and never changed;
// nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& MediaAssetAiLabelsTable();

}  // namespace dr::schema
