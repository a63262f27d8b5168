/*
 * Declares two separate tag tables that share no key: an asset's tag is stored as text, not as the
 * id of a universe tag, so renaming one leaves the other as it was.
 */
#include "backend/schema/media_tags.h"

namespace dr::schema {

// Tagging an asset twice with the same text violates the key. user_id is stored here so that a
// user's assets with a tag are found without reading media_assets.
const RecordTable& MediaAssetTagsTable() {
  static const RecordTable table{
      .name = "media_asset_tags",
      .columns = {{"media_id", Varchar(64), "NOT NULL"},
                  {"tag", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"media_id", "tag"},
      .indexes = {{.name = "idx_media_asset_tags_owner_tag",
                   .columns = {"user_id", "tag"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

// A name is unique within its universe, not across universes. usage_count is a stored number, so
// code that changes tag use must update it.
const RecordTable& UniverseTagsTable() {
  static const RecordTable table{
      .name = "universe_tags",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"universe_id", Of(Type::kText), "NOT NULL"},
                  {"name", Of(Type::kText), "NOT NULL"},
                  {"color", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"usage_count", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "uniq_universe_tags_universe_name",
                   .columns = {"universe_id", "name"},
                   .unique = true,
                   .where = ""}}};
  return table;
}

}  // namespace dr::schema
