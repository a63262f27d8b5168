// Semantic composition: the cut's version and the final cut's snapshot (081), compositions with
// their checkpoints (082), relations and temporal bindings (083), the render compilation (084),
// composition proposals (085) and the provenance of final cut exports (086).
#include <string>
#include <vector>

#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/immutability.h"
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/base_tables.h"
#include "backend/schema/composition.h"

namespace dr::migrations {

using internal::DropColumns;
using internal::DropTables;
using internal::ImmutableRule;
using internal::InstallImmutability;
using internal::RemoveImmutability;
using internal::SyncTables;

namespace {

// Stops at the first failure, leaving the later rules uninstalled. Callers create the tables
// first, since a rule is attached to its table.
Status installAll(const db::Handle& db, std::initializer_list<ImmutableRule> rules) {
  for (const ImmutableRule& rule : rules) {
    if (Status st = InstallImmutability(db, rule); !st) return st;
  }
  return {};
}

// Triggers and functions of each table first, then the tables in the given order.
Status dropEvidenceTables(const db::Handle& db, std::initializer_list<std::string_view> guarded,
                          std::initializer_list<std::string_view> tables) {
  // Removal is given only the table name; the message and condition of the rule play no part here.
  for (std::string_view table : guarded) {
    if (Status st = RemoveImmutability(db, {.table = table}); !st) return st;
  }
  // The order is the caller's duty: a table that refers to another must be listed before it.
  return DropTables(db, tables);
}

// No update_when is set, so unlike the bindings below a checkpoint has no state in which this rule
// declares updates allowed.
const ImmutableRule kCheckpoints{.table = "composition_checkpoints",
                                 .message = "composition checkpoints are immutable"};
// A binding may change while it is active (it is superseded by an update); after that it is
// evidence of what the composition was bound to.
const ImmutableRule kBindings{.table = "temporal_bindings",
                              .message = "temporal bindings are immutable evidence",
                              .update_when = "OLD.status = 'superseded'"};
// Used when 084 is applied; its rollback names the table directly, so a renamed table has to be
// changed in both places.
const ImmutableRule kRenderDocuments{.table = "render_documents",
                                     .message = "render documents are immutable"};
const ImmutableRule kCompileRecords{.table = "render_compile_records",
                                    .message = "render compile records are immutable"};
// Covers the revisions only, so the proposal row itself can still change.
const ImmutableRule kProposalRevisions{.table = "composition_proposal_revisions",
                                       .message = "composition proposal revisions are immutable"};
const ImmutableRule kProvenance{
    .table = "final_cut_provenance",
    .message = "final_cut_provenance rows are immutable: the lineage of an export never changes"};

// Creates the tables and guards them; the rollback drops the guards, then the tables in reverse
// order (a table's dependents are created after it).
Migration evidenceMigration(std::string id, std::vector<const schema::RecordTable*> tables,
                            std::vector<ImmutableRule> rules) {
  // Both lambdas copy the lists, because they run after this function has returned and its
  // parameters are gone. The table pointers are copied as they are, so the declarations must
  // outlive the migration.
  return {std::move(id),
          [tables, rules](const db::Handle& db) -> Status {
            // Every table is created before the first guard, so the position of a guarded table in
            // the list does not matter to the rules.
            for (const schema::RecordTable* table : tables) {
              if (Status st = schema::Sync(db, *table); !st) return st;
            }
            for (const ImmutableRule& rule : rules) {
              if (Status st = InstallImmutability(db, rule); !st) return st;
            }
            return {};
          },
          [tables, rules](const db::Handle& db) -> Status {
            for (const ImmutableRule& rule : rules) {
              if (Status st = RemoveImmutability(db, rule); !st) return st;
            }
            // For 082 this drops the checkpoints, then the nodes, then the compositions. List new
            // tables after those they depend on, or this order breaks.
            for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
              if (Status st = DropTables(db, {(*table)->name}); !st) return st;
            }
            return {};
          }};
}

}  // namespace

// Pairs each table's declaration with the columns to add: one for the cuts, three for the final
// cuts.
Migration M081AddCutVersionAndFinalCutSnapshot() {
  return internal::ColumnMigration(
      "081_add_cut_version_and_final_cut_snapshot",
      {{&schema::CutsTable(), {"version"}},
       {&schema::FinalCutsTable(), {"snapshot_hash", "cut_version", "hash_version"}}});
}

// Only the checkpoints are guarded; compositions and their nodes stay editable.
Migration M082AddSemanticComposition() {
  return evidenceMigration("082_add_semantic_composition",
                           {&schema::CompositionsTable(), &schema::CompositionNodesTable(),
                            &schema::CompositionCheckpointsTable()},
                           {kCheckpoints});
}

// The guard looks at the old status: the update that turns an active binding into 'superseded'
// passes, and the next update of that row is refused. Relations have no guard.
Migration M083AddCompositionRelationsAndTemporalBindings() {
  return evidenceMigration("083_add_composition_relations_and_temporal_bindings",
                           {&schema::CompositionRelationsTable(), &schema::TemporalBindingsTable()},
                           {kBindings});
}

// Written out rather than built by evidenceMigration, because it also adds columns to the cuts, a
// table its rollback must keep.
Migration M084AddRenderCompilation() {
  return {"084_add_render_compilation",
          [](const db::Handle& db) -> Status {
            if (Status st = schema::AddColumnsFromRecord(
                    db, schema::CutsTable(), {"source_composition_id", "compile_record_id"});
                !st) {
              return st;
            }
            if (Status st = SyncTables(
                    db, {&schema::RenderDocumentsTable(), &schema::RenderCompileRecordsTable()});
                !st) {
              return st;
            }
            return installAll(db, {kRenderDocuments, kCompileRecords});
          },
          [](const db::Handle& db) -> Status {
            // Guards and tables both go in the reverse of the creation order, compile records
            // before render documents.
            if (Status st = dropEvidenceTables(db, {"render_compile_records", "render_documents"},
                                               {"render_compile_records", "render_documents"});
                !st) {
              return st;
            }
            // The cuts lose only the two columns added above, after the tables of the compilation
            // are gone.
            return DropColumns(db, "cuts", {"compile_record_id", "source_composition_id"});
          }};
}

// Must be applied before 086, which puts an index on the proposals table.
Migration M085AddCompositionProposals() {
  return evidenceMigration(
      "085_add_composition_proposals",
      {&schema::CompositionProposalsTable(), &schema::CompositionProposalRevisionsTable()},
      {kProposalRevisions});
}

Migration M086AddFactoryCompositionConvergence() {
  return {
      "086_add_factory_composition_convergence",
      [](const db::Handle& db) -> Status {
        // Allows at most one proposal per production run: a second row with run 'r1' is refused,
        // while rows with a NULL run are outside the index and may be many. If the table already
        // holds two proposals for one run, the index cannot be built and the migration stops here,
        // before the provenance table is created.
        auto done = db.Exec(
            "CREATE UNIQUE INDEX IF NOT EXISTS idx_composition_proposals_one_per_run ON "
            "composition_proposals (production_run_id) WHERE production_run_id IS NOT NULL");
        if (!done) return Fail(done.error());
        if (Status st = SyncTables(db, {&schema::FinalCutProvenanceTable()}); !st) return st;
        return installAll(db, {kProvenance});
      },
      [](const db::Handle& db) -> Status {
        if (Status st = dropEvidenceTables(db, {"final_cut_provenance"}, {"final_cut_provenance"});
            !st) {
          return st;
        }
        // The index is dropped by name because its table belongs to 085 and stays.
        return internal::DropIndexes(db, {"idx_composition_proposals_one_per_run"});
      }};
}

}  // namespace dr::migrations
