/*
 * Creates the tables for sequence plan proposals, their revisions and removed shots from the
 * schema declarations. 079 guards the revisions once both its tables exist, and its rollback goes
 * the opposite way; 080 adds a single table without a guard of its own.
 */
#include "backend/migrations/internal/immutability.h"
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/sequence_plans.h"

namespace dr::migrations {

// Revisions are write-once on PostgreSQL; SQLite databases are local and get no trigger.
Migration M079AddSequencePlanProposals() {
  return {
      "079_add_sequence_plan_proposals",
      [](const db::Handle& db) -> Status {
        if (Status st = internal::SyncTables(db, {&schema::SequencePlanProposalsTable(),
                                                  &schema::SequencePlanProposalRevisionsTable()});
            !st) {
          return st;
        }
        return internal::InstallImmutability(
            db, {.table = "sequence_plan_proposal_revisions",
                 .message = "sequence plan proposal revisions are immutable",
                 .sqlite = false});
      },
      [](const db::Handle& db) -> Status {
        // The table name is enough to remove the guard, so the message is not repeated.
        if (Status st =
                internal::RemoveImmutability(db, {.table = "sequence_plan_proposal_revisions"});
            !st) {
          return st;
        }
        // Revisions are dropped before the proposals they belong to, the reverse of the creation
        // order.
        return internal::DropTables(
            db, {"sequence_plan_proposal_revisions", "sequence_plan_proposals"});
      }};
}

Migration M080AddSequencePlanRemovedShots() {
  return internal::TableMigration("080_add_sequence_plan_removed_shots",
                                  schema::SequencePlanRemovedShotsTable());
}

}  // namespace dr::migrations
