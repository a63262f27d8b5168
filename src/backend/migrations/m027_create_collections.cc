// 027: collections of media assets and their ordered memberships.
#include <array>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/collections.h"

namespace dr::migrations::internal {
namespace {

// The two engines take separate routes to the same tables: SQLite from the declared records,
// PostgreSQL from the SQL below. The two descriptions have to agree.
Status migrate(const db::Handle& db) {
  if (db.IsSqlite()) {
    const std::array<const schema::RecordTable*, 2> tables = {
        &schema::CollectionsTable(), &schema::CollectionMembershipsTable()};
    return schema::SyncAll(db, tables);
  }
  // Collections come before memberships because PostgreSQL refuses a REFERENCES clause to a table
  // that does not exist yet; media_assets must be there already. The primary key admits a media
  // asset once per collection, while position is not unique, so two members may both sit at the
  // default 0. IF NOT EXISTS leaves a table already there as it is.
  return ExecAll(
      db,
      {"CREATE TABLE IF NOT EXISTS collections ("
       "id TEXT PRIMARY KEY, "
       "user_id TEXT NOT NULL, "
       "universe_id TEXT NOT NULL DEFAULT '', "
       "name TEXT NOT NULL, "
       "description TEXT NOT NULL DEFAULT '', "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_collections_owner_universe "
       "ON collections (user_id, universe_id)",
       "CREATE TABLE IF NOT EXISTS collection_memberships ("
       "collection_id TEXT NOT NULL REFERENCES collections (id) ON DELETE CASCADE, "
       "media_id VARCHAR(64) NOT NULL REFERENCES media_assets (id) ON DELETE CASCADE, "
       "position INTEGER NOT NULL DEFAULT 0, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "PRIMARY KEY (collection_id, media_id))",
       "CREATE INDEX IF NOT EXISTS idx_collection_memberships_media "
       "ON collection_memberships (media_id)",
       "CREATE INDEX IF NOT EXISTS idx_collection_memberships_order "
       "ON collection_memberships (collection_id, position)"});
}

Status rollback(const db::Handle& db) {
  // Memberships go first: PostgreSQL will not drop collections while their foreign key points at
  // it. The indexes go with their tables.
  return ExecAll(db, {"DROP TABLE IF EXISTS collection_memberships",
                      "DROP TABLE IF EXISTS collections"});
}

}  // namespace

Migration CreateCollections() {
  return {.ID = "027_create_collections", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
