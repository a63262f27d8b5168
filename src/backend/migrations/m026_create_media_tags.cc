// 026: tags on media assets and each universe's tag vocabulary.
#include <array>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/media_tags.h"

namespace dr::migrations::internal {
namespace {

// Creates media_asset_tags, the tags on single assets, and universe_tags, the named tags of a
// universe with colour and usage count. SQLite takes both from the record declarations, PostgreSQL
// from the DDL below, so the two have to be changed together. On PostgreSQL media_assets must
// already exist, because the first table references it.
Status migrate(const db::Handle& db) {
  if (db.IsSqlite()) {
    const std::array<const schema::RecordTable*, 2> tables = {&schema::MediaAssetTagsTable(),
                                                              &schema::UniverseTagsTable()};
    return schema::SyncAll(db, tables);
  }
  // An asset carries a given tag once, and its tags are deleted with it. A name is unique within
  // its universe but may occur in several. The tables are not linked by a key: a tag on an asset
  // needs no entry in universe_tags, and usage_count starts at 0 with nothing here to update it.
  return ExecAll(
      db,
      {"CREATE TABLE IF NOT EXISTS media_asset_tags ("
       "media_id VARCHAR(64) NOT NULL REFERENCES media_assets (id) ON DELETE CASCADE, "
       "tag TEXT NOT NULL, "
       "user_id TEXT NOT NULL, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "PRIMARY KEY (media_id, tag))",
       "CREATE INDEX IF NOT EXISTS idx_media_asset_tags_owner_tag ON media_asset_tags (user_id, tag)",
       "CREATE TABLE IF NOT EXISTS universe_tags ("
       "id TEXT PRIMARY KEY, "
       "universe_id TEXT NOT NULL, "
       "name TEXT NOT NULL, "
       "color TEXT NOT NULL DEFAULT '', "
       "usage_count INTEGER NOT NULL DEFAULT 0, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE UNIQUE INDEX IF NOT EXISTS uniq_universe_tags_universe_name "
       "ON universe_tags (universe_id, name)"});
}

Status rollback(const db::Handle& db) {
  return ExecAll(db, {"DROP TABLE IF EXISTS universe_tags", "DROP TABLE IF EXISTS media_asset_tags"});
}

}  // namespace

Migration CreateMediaTags() {
  return {.ID = "026_create_media_tags", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
