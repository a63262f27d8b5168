/*
 * Lets tests bring a database to the state just before a chosen migration, then run that migration
 * or its rollback alone. The usual order is ApplyRegistryBefore, ApplyMigration,
 * RollbackMigration, all with the same id. These helpers call the migration functions directly and
 * write no applied records themselves.
 */
#include "backend/migrations/testing/apply.h"

#include <algorithm>

#include "backend/migrations/migration.h"
#include "backend/migrations/runner.h"

namespace dr::migrations::testing {
namespace {

const Migration* find(std::string_view id) {
  for (const Migration& m : Registry()) {
    if (m.ID == id) return &m;
  }
  return nullptr;
}

}  // namespace

[[nodiscard]] Status SyncBaseSchema(const db::Handle& db) { return migrations::SyncBaseSchema(db); }

[[nodiscard]] Status ApplyRegistryBefore(const db::Handle& db, std::string_view id) {
  auto order = RegistrationOrder();
  auto at = std::find(order.begin(), order.end(), id);
  if (at == order.end()) return Failf("no registered migration {}", id);
  if (Status st = SyncBaseSchema(db); !st) return st;
  // The target's index is the cutoff: for order A, B, C and target C it is 2, so A and B run. A
  // target in first place gets the base schema only.
  const auto limit = static_cast<std::size_t>(at - order.begin());
  for (const Migration& m : Registry()) {
    auto position =
        static_cast<std::size_t>(std::find(order.begin(), order.end(), m.ID) - order.begin());
    // Stopping here instead of skipping relies on the registry following registration order. An id
    // absent from that order gets the list's size as position and also ends the loop.
    if (position >= limit) break;
    if (Status st = m.Migrate(db); !st) return Fail(MigrationError(m.ID, st.error()));
  }
  return {};
}

[[nodiscard]] Status ApplyMigration(const db::Handle& db, std::string_view id) {
  const Migration* m = find(id);
  if (m == nullptr) return Failf("no built migration {}", id);
  return m->Migrate(db);
}

[[nodiscard]] Status RollbackMigration(const db::Handle& db, std::string_view id) {
  const Migration* m = find(id);
  if (m == nullptr) return Failf("no built migration {}", id);
  if (!m->Rollback) return Failf("migration {} has no rollback", id);
  return m->Rollback(db);
}

}  // namespace dr::migrations::testing
