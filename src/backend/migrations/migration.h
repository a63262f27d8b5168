// The migration record and the registry: the backend's ordered list of named schema
// migrations, each a forward operation and, for most, one that undoes it.
//
// A migration's operations take a database handle (its Dialect() selects the SQLite or the
// PostgreSQL path), run their statements one by one in order and return the first error
// unwrapped, unless the migration gives a message of its own. Every statement is idempotent:
// running a migration a second time changes nothing.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations {

using Operation = std::function<Status(const db::Handle&)>;

struct Migration {
  std::string ID;      // "023_create_media_assets"
  Operation Migrate;
  Operation Rollback;  // empty: the migration has no rollback
};

// The 112 migration IDs in registration order: 023 to 114 ascending, then 001 to 022 (004 to
// 006 are not used).
std::span<const std::string_view> RegistrationOrder();

// Every migration whose body this build has, in registration order. Filled once, on first use,
// and never changed afterwards.
const std::vector<Migration>& Registry();

// The legacy scene block namespace "5fc88611-5bb7-4ac9-a49a-849df7d7af73" and the boundary
// anchor namespace "471a6187-0f48-4c33-9854-28a7ee41891a", parsed once.
const boost::uuids::uuid& LegacySceneBlockNamespace();
const boost::uuids::uuid& BoundaryAnchorNamespace();

}  // namespace dr::migrations
