/*
 * Describes the table of model-given labels, one row per label of a media asset, built on the
 * first call and shared afterwards.
 */
#include "backend/schema/media_ai_labels.h"

namespace dr::schema {

// The first index finds an asset's labels, the second the assets with a given label; the second
// leads with kind, so a search needs both. Neither is unique, so two models can give one asset the
// same label.
const RecordTable& MediaAssetAiLabelsTable() {
  static const RecordTable table{
      .name = "media_asset_ai_labels",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"media_id", Varchar(64), "NOT NULL"},
                  {"kind", Of(Type::kText), "NOT NULL"},
                  {"label", Of(Type::kText), "NOT NULL"},
                  {"confidence", Of(Type::kDouble), "NOT NULL DEFAULT 0"},
                  {"model", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_media_asset_ai_labels_media",
                   .columns = {"media_id", "kind"},
                   .unique = false,
                   .where = ""},
                  {.name = "idx_media_asset_ai_labels_label",
                   .columns = {"kind", "label"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

}  // namespace dr::schema
