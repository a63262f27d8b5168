// 023: the media asset tables. The backfills of 024 and 029 fill them.
//
// On PostgreSQL the index entries and links reference their asset (deleted with it); the
// SQLite tables come from the record declarations, which carry no foreign keys, as do the
// other tables of this group that point at media assets.
#include <array>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/media_backfill.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/media_assets.h"

namespace dr::migrations::internal {
namespace {

// Creates media_assets with two tables that hang off it: media_variant_index, which maps a URL to
// its asset, and media_asset_entity_links, which ties assets to entities. SQLite builds them from
// the record declarations and PostgreSQL from the DDL below, so a change to a column or default
// belongs in both. The rollback removes the dependent tables first.
Status migrate(const db::Handle& db) {
  if (db.IsSqlite()) {
    // The asset table is listed first, the same order as in the DDL below.
    const std::array<const schema::RecordTable*, 3> tables = {
        &schema::MediaAssetsTable(), &schema::MediaVariantIndexTable(),
        &schema::MediaAssetEntityLinksTable()};
    return schema::SyncAll(db, tables);
  }
  // Order matters: media_assets must exist before the two tables that reference it. In
  // media_variant_index the URL itself is the key, so a URL belongs to one asset at most, while an
  // asset may have many URLs. The key of the links includes link_kind, so one asset can be both
  // 'owned' and 'profile' for the same entity, but not 'owned' twice. The partial unique index
  // adds that an entity has at most one 'profile' link, whichever asset it points to; links of
  // other kinds are not limited by it.
  return ExecAll(
      db,
      {"CREATE TABLE IF NOT EXISTS media_assets ("
       "id VARCHAR(64) PRIMARY KEY, "
       "user_id TEXT NOT NULL, "
       "universe_id TEXT NOT NULL DEFAULT '', "
       "type TEXT NOT NULL, "
       "role TEXT NOT NULL DEFAULT 'concept', "
       "status TEXT NOT NULL DEFAULT 'draft', "
       "source TEXT NOT NULL DEFAULT 'uploaded', "
       "favorite BOOLEAN NOT NULL DEFAULT FALSE, "
       "canonical_url TEXT NOT NULL DEFAULT '', "
       "variants JSONB NOT NULL DEFAULT '[]'::jsonb, "
       "generation_id TEXT, "
       "parent_media_id VARCHAR(64), "
       "metadata JSONB NOT NULL DEFAULT '{}'::jsonb, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "deleted_at TIMESTAMPTZ)",
       "CREATE INDEX IF NOT EXISTS idx_media_assets_owner_universe_type "
       "ON media_assets (user_id, universe_id, type) WHERE deleted_at IS NULL",
       "CREATE INDEX IF NOT EXISTS idx_media_assets_owner_created "
       "ON media_assets (user_id, created_at) WHERE deleted_at IS NULL",
       kCanonicalUrlIndex,
       "CREATE INDEX IF NOT EXISTS idx_media_assets_generation "
       "ON media_assets (generation_id) WHERE generation_id IS NOT NULL",
       "CREATE TABLE IF NOT EXISTS media_variant_index ("
       "url VARCHAR(1024) PRIMARY KEY, "
       "media_id VARCHAR(64) NOT NULL REFERENCES media_assets (id) ON DELETE CASCADE, "
       "kind TEXT NOT NULL DEFAULT 'original', "
       "added_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_media_variant_index_media ON media_variant_index (media_id)",
       "CREATE TABLE IF NOT EXISTS media_asset_entity_links ("
       "media_id VARCHAR(64) NOT NULL REFERENCES media_assets (id) ON DELETE CASCADE, "
       "entity_type TEXT NOT NULL, "
       "entity_id TEXT NOT NULL, "
       "link_kind TEXT NOT NULL DEFAULT 'owned', "
       "position INTEGER NOT NULL DEFAULT 0, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "PRIMARY KEY (media_id, entity_type, entity_id, link_kind))",
       "CREATE UNIQUE INDEX IF NOT EXISTS uniq_media_asset_entity_links_profile "
       "ON media_asset_entity_links (entity_type, entity_id) WHERE link_kind = 'profile'",
       "CREATE INDEX IF NOT EXISTS idx_media_asset_entity_links_entity "
       "ON media_asset_entity_links (entity_type, entity_id, link_kind, position)"});
}

// PostgreSQL refuses to drop a table that a foreign key still points to, so media_assets goes
// last. Its rows are lost with it, including those the backfills made.
Status rollback(const db::Handle& db) {
  return ExecAll(db,
                 {"DROP TABLE IF EXISTS media_asset_entity_links",
                  "DROP TABLE IF EXISTS media_variant_index", "DROP TABLE IF EXISTS media_assets"});
}

}  // namespace

Migration CreateMediaAssets() {
  return {.ID = "023_create_media_assets", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
