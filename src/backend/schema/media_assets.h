// The media asset tables: every picture, video, sound or 3D file a user owns is one
// `media_assets` row; `media_variant_index` maps each stored URL to the one asset that holds it
// (so a URL never yields two assets), and `media_asset_entity_links` attaches assets to
// characters, places, items, projects, universes and scenes, with at most one `profile` link per
// entity.
//
// Each function returns the record type's table declaration, built once and never changed;
// nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& MediaAssetsTable();
const RecordTable& MediaVariantIndexTable();
const RecordTable& MediaAssetEntityLinksTable();

}  // namespace dr::schema
