// Collections: named, ordered sets of a user's media assets. `collections` holds the set,
// `collection_memberships` one row per (collection, asset) with its position.
//
// Each function returns the record type's table declaration, built once and never changed;
// nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& CollectionsTable();
const RecordTable& CollectionMembershipsTable();

}  // namespace dr::schema
