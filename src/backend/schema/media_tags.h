// Tags on media assets and the tag vocabulary of a universe: `media_asset_tags` holds one row
// per (asset, tag) with the owner; `universe_tags` one row per (universe, tag name) with its
// colour and how many assets use it.
//
// Each function returns the record type's table declaration, built once and never changed;
// nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& MediaAssetTagsTable();
const RecordTable& UniverseTagsTable();

}  // namespace dr::schema
