// Bringing a test database to the state a migration expects: the base schema synchronised as
// the backend does at start, then the built registry entries in registration order.
//
// Failures: the first failing sync or migration, as "sync base schema: <error>" or
// "migration <ID>: <error>"; an ID the registry does not hold: "no built migration <ID>".
#pragma once

#include <string_view>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::testing {

// Every table of schema::BaseTables(), created or brought up to its declaration.
[[nodiscard]] Status SyncBaseSchema(const db::Handle& db);

// The base schema, then the Migrate of every built registry entry registered before `id`, in
// registration order (`id` itself is not applied). An `id` that is not registered: error.
[[nodiscard]] Status ApplyRegistryBefore(const db::Handle& db, std::string_view id);

// The Migrate of the built registry entry `id`.
[[nodiscard]] Status ApplyMigration(const db::Handle& db, std::string_view id);
// Its Rollback; "migration <ID> has no rollback" when it has none.
[[nodiscard]] Status RollbackMigration(const db::Handle& db, std::string_view id);

}  // namespace dr::migrations::testing
