/*
 * Declares collections and their memberships, which are joined by collection_id without a foreign
 * key, so the database does not remove memberships when a collection goes.
 */
#include "backend/schema/collections.h"

namespace dr::schema {

// A collection without a universe stores an empty string there, never null, so queries must
// compare with ''.
const RecordTable& CollectionsTable() {
  static const RecordTable table{
      .name = "collections",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"universe_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"name", Of(Type::kText), "NOT NULL"},
                  {"description", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_collections_owner_universe",
                   .columns = {"user_id", "universe_id"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

// The composite key admits an asset once per collection but lets it belong to several collections.
// That key starts with collection_id, so finding the collections of one asset needs the separate
// media index. Positions are not unique and default to 0, so rows can tie and a reader wanting a
// stable order needs a second sort column.
const RecordTable& CollectionMembershipsTable() {
  static const RecordTable table{
      .name = "collection_memberships",
      .columns = {{"collection_id", Of(Type::kText), "NOT NULL"},
                  {"media_id", Varchar(64), "NOT NULL"},
                  {"position", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"collection_id", "media_id"},
      .indexes = {{.name = "idx_collection_memberships_media",
                   .columns = {"media_id"},
                   .unique = false,
                   .where = ""},
                  {.name = "idx_collection_memberships_order",
                   .columns = {"collection_id", "position"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

}  // namespace dr::schema
