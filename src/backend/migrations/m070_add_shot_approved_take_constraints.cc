// 070: at most one approved take per shot and role, and one performance intent per shot and
// entity (and one without an entity per shot). Partial unique indexes, on both engines.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/shot_migrations.h"

namespace dr::migrations::internal {
namespace {

Status migrate070(const db::Handle& db) {
  return ExecAll(
      db, {"CREATE UNIQUE INDEX IF NOT EXISTS idx_shot_media_one_approved_per_role "
           "ON shot_media (shot_id, role) WHERE status = 'approved'",
           "CREATE UNIQUE INDEX IF NOT EXISTS idx_shot_performance_intents_shot_entity "
           "ON shot_performance_intents (shot_id, entity_id) WHERE entity_id IS NOT NULL",
           "CREATE UNIQUE INDEX IF NOT EXISTS idx_shot_performance_intents_shot_without_entity "
           "ON shot_performance_intents (shot_id) WHERE entity_id IS NULL"});
}

Status rollback070(const db::Handle& db) {
  return ExecAll(db, {"DROP INDEX IF EXISTS idx_shot_performance_intents_shot_without_entity",
                      "DROP INDEX IF EXISTS idx_shot_performance_intents_shot_entity",
                      "DROP INDEX IF EXISTS idx_shot_media_one_approved_per_role"});
}

}  // namespace

Migration Migration070() {
  return {"070_add_shot_approved_take_constraints", migrate070, rollback070};
}

}  // namespace dr::migrations::internal
