// The two look-ups of a sequence's conversion, built over the handle of its transaction so they
// see the rows it has already written. Neither fails: a query error answers "not found" (the
// URL counts as unresolved) or "does not exist" (the reference counts as dangling).
#pragma once

#include <string>
#include <vector>

#include "backend/db/db.h"
#include "backend/shotmigration/media_roles.h"
#include "backend/shotmigration/references.h"

namespace dr::shotmigration {

// The media id of the first media_variant_index row whose url equals the trimmed URL; a blank
// URL is not found.
URLResolver mediaResolver(const db::Handle& tx);

// The same answers as mediaResolver for `urls`, read with one query per 500 URLs up front
// (media_variant_index is keyed by url); URLs outside the list, or a failed read, fall back to
// mediaResolver.
URLResolver prefetchedMediaResolver(const db::Handle& tx, const std::vector<std::string>& urls);

// "character", "place" and "item" count live rows of characters, places and items by id; any
// other type does not exist.
EntityExistsChecker entityExistsChecker(const db::Handle& tx);

// `check` asked once per (type, id); later questions are answered from memory. For one
// sequence's transaction, which writes no entities.
EntityExistsChecker memoised(EntityExistsChecker check);

// The same answers as entityExistsChecker for `references` (type and id as the checker is asked,
// i.e. trimmed), read with one query per 500 of them up front; other questions, or all of them
// after a failed read, go to memoised(entityExistsChecker).
EntityExistsChecker prefetchedEntityChecker(
    const db::Handle& tx, const std::vector<std::pair<std::string, std::string>>& references);

}  // namespace dr::shotmigration
