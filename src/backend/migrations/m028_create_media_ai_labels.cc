// 028: labels that models gave media assets.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/media_ai_labels.h"

namespace dr::migrations::internal {
namespace {

Status migrate(const db::Handle& db) {
  // SQLite builds the table from its record, so columns changed there must match the SQL below.
  if (db.IsSqlite()) return schema::Sync(db, schema::MediaAssetAiLabelsTable());
  // Nothing here is unique but the id, so an asset may carry the same kind and label twice, say
  // from two models. Labels go when their asset is deleted. One index finds the labels of an
  // asset, the other finds the assets that have a given label.
  return ExecAll(
      db,
      {"CREATE TABLE IF NOT EXISTS media_asset_ai_labels ("
       "id TEXT PRIMARY KEY, "
       "media_id VARCHAR(64) NOT NULL REFERENCES media_assets (id) ON DELETE CASCADE, "
       "kind TEXT NOT NULL, "
       "label TEXT NOT NULL, "
       "confidence DOUBLE PRECISION NOT NULL DEFAULT 0, "
       "model TEXT NOT NULL DEFAULT '', "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_media_asset_ai_labels_media "
       "ON media_asset_ai_labels (media_id, kind)",
       "CREATE INDEX IF NOT EXISTS idx_media_asset_ai_labels_label "
       "ON media_asset_ai_labels (kind, label)"});
}

Status rollback(const db::Handle& db) {
  return ExecAll(db, {"DROP TABLE IF EXISTS media_asset_ai_labels"});
}

}  // namespace

Migration CreateMediaAiLabels() {
  return {.ID = "028_create_media_ai_labels", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
