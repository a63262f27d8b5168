/*
 * Declares three tables as plain data. On its first call each function builds a function-local
 * static RecordTable, and later calls return a reference to that same object, so callers share one
 * constant declaration and C++ makes the first build thread-safe. The tables are tied together by
 * asset id: media_id in the other two has the same 64-character width as media_assets.id. No
 * constraint text here references another table, so code that writes or removes rows has to keep
 * those ids in step.
 */
#include "backend/schema/media_assets.h"

namespace dr::schema {

// A row is live while deleted_at is NULL. Both owner indexes leave out deleted rows, so a query
// has to repeat that condition to use them. The canonical_url index is not unique: the column
// defaults to '', which several assets may share. An unset universe_id is '' and is found with =,
// whereas an unset generation_id or parent_media_id is NULL and needs IS NULL.
const RecordTable& MediaAssetsTable() {
  static const RecordTable table{
      .name = "media_assets",
      .columns = {{"id", Varchar(64), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"universe_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"type", Of(Type::kText), "NOT NULL"},
                  {"role", Of(Type::kText), "NOT NULL DEFAULT 'concept'"},
                  {"status", Of(Type::kText), "NOT NULL DEFAULT 'draft'"},
                  {"source", Of(Type::kText), "NOT NULL DEFAULT 'uploaded'"},
                  {"favorite", Of(Type::kBoolean), "NOT NULL DEFAULT FALSE"},
                  {"canonical_url", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"variants", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                  {"generation_id", Of(Type::kText), ""},
                  {"parent_media_id", Varchar(64), ""},
                  {"metadata", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"deleted_at", Of(Type::kTimestamp), ""}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_media_assets_owner_universe_type",
                   .columns = {"user_id", "universe_id", "type"},
                   .unique = false,
                   .where = "deleted_at IS NULL"},
                  {.name = "idx_media_assets_owner_created",
                   .columns = {"user_id", "created_at"},
                   .unique = false,
                   .where = "deleted_at IS NULL"},
                  {.name = "idx_media_assets_canonical_url",
                   .columns = {"canonical_url"},
                   .unique = false,
                   .where = ""},
                  {.name = "idx_media_assets_generation",
                   .columns = {"generation_id"},
                   .unique = false,
                   .where = "generation_id IS NOT NULL"}}};
  return table;
}

// With url as the whole primary key, a second insert of the same URL fails even for a different
// media_id. The index covers the opposite lookup, from one asset to its URLs.
const RecordTable& MediaVariantIndexTable() {
  static const RecordTable table{
      .name = "media_variant_index",
      .columns = {{"url", Varchar(1024), "NOT NULL"},
                  {"media_id", Varchar(64), "NOT NULL"},
                  {"kind", Of(Type::kText), "NOT NULL DEFAULT 'original'"},
                  {"added_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"url"},
      .indexes = {{.name = "idx_media_variant_index_media",
                   .columns = {"media_id"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

// link_kind is part of the key, so one asset can be both 'owned' and 'profile' for the same
// entity, as two rows. The partial unique index ignores other kinds: while m1 is an entity's
// 'profile', adding m2 as 'profile' fails until m1's row is removed or changes kind.
const RecordTable& MediaAssetEntityLinksTable() {
  static const RecordTable table{
      .name = "media_asset_entity_links",
      .columns = {{"media_id", Varchar(64), "NOT NULL"},
                  {"entity_type", Of(Type::kText), "NOT NULL"},
                  {"entity_id", Of(Type::kText), "NOT NULL"},
                  {"link_kind", Of(Type::kText), "NOT NULL DEFAULT 'owned'"},
                  {"position", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"media_id", "entity_type", "entity_id", "link_kind"},
      .indexes = {{.name = "uniq_media_asset_entity_links_profile",
                   .columns = {"entity_type", "entity_id"},
                   .unique = true,
                   .where = "link_kind = 'profile'"},
                  {.name = "idx_media_asset_entity_links_entity",
                   .columns = {"entity_type", "entity_id", "link_kind", "position"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

}  // namespace dr::schema
