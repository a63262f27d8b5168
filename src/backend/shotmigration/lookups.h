// The two look-ups of a sequence's conversion, built over the handle of its transaction so they
// see the rows it has already written. Neither fails: a query error answers "not found" (the
// URL counts as unresolved) or "does not exist" (the reference counts as dangling).
#pragma once

#include "backend/db/db.h"
#include "backend/shotmigration/media_roles.h"
#include "backend/shotmigration/references.h"

namespace dr::shotmigration {

// The media id of the first media_variant_index row whose url equals the trimmed URL; a blank
// URL is not found.
URLResolver mediaResolver(const db::Handle& tx);

// "character", "place" and "item" count live rows of characters, places and items by id; any
// other type does not exist.
EntityExistsChecker entityExistsChecker(const db::Handle& tx);

}  // namespace dr::shotmigration
