/*
 * Declares the tables that follow a composition from its editable nodes, through numbered
 * checkpoints and render documents, to compile records and the provenance of a final cut, with
 * proposals and their revisions alongside. Nodes, checkpoints and proposal revisions have real
 * foreign keys and go when their parent row is deleted, so the parent tables must be created
 * before them. The remaining id columns are plain text that the database does not check, so
 * writers must keep them consistent.
 */
#include "backend/schema/composition.h"

#include "backend/schema/column_shorthands.h"

namespace dr::schema {
using namespace shorthand;

// The filtered unique index counts only live rows of kind 'main', so soft-deleting the main
// composition frees its place. kind defaults to 'main', so another live composition in the same
// project must set a different kind or its insert fails.
const RecordTable& CompositionsTable() {
  static const RecordTable table{
      "compositions",
      {Id(), NotNullText("user_id"), NotNullText("project_id"), Text("scene_id"),
       State("kind", "main"), EmptyText("title"), State("status", "draft"),
       Text("current_checkpoint_id"), Big("version", "NOT NULL DEFAULT 1"), CreatedAt(),
       UpdatedAt(), Time("deleted_at")},
      {"id"},
      {Unique("idx_compositions_one_main_per_project", {"project_id"},
              "kind = 'main' AND deleted_at IS NULL"),
       Index("idx_compositions_project", {"project_id"})}};
  return table;
}

// Only composition_id cascades. parent_node_id is unchecked text, so deleting a single node leaves
// its children in place, while deleting the composition removes them all. The index lists the
// children of one parent by position.
const RecordTable& CompositionNodesTable() {
  static const RecordTable table{
      "composition_nodes",
      {Id(), Parent("composition_id", "compositions"), Text("parent_node_id"),
       Short("node_type", "NOT NULL"), Short("ref_type", "NOT NULL DEFAULT ''"),
       EmptyText("ref_id"), Int("position"), Big("start_ms"), Big("duration_ms"),
       Json("properties"), CreatedAt(), UpdatedAt()},
      {"id"},
      {Index("idx_composition_nodes_composition",
             {"composition_id", "parent_node_id", "position"})}};
  return table;
}

// sequence and snapshot_hash have no defaults, so the writer must supply both, and a sequence
// number can be used once per composition.
const RecordTable& CompositionCheckpointsTable() {
  static const RecordTable table{
      "composition_checkpoints",
      {Id(),
       Parent("composition_id", "compositions"),
       Int("sequence", "NOT NULL"),
       Json("snapshot"),
       {"snapshot_hash", Varchar(128), "NOT NULL"},
       EmptyText("reason"),
       Text("created_by"),
       CreatedAt()},
      {"id"},
      {Unique("idx_composition_checkpoints_sequence", {"composition_id", "sequence"})}};
  return table;
}

// The type is part of the unique key, so two nodes may be related in several ways, but only once
// in each. Direction counts too: a to b and b to a are separate rows.
const RecordTable& CompositionRelationsTable() {
  static const RecordTable table{
      "composition_relations",
      {Id(), NotNullText("composition_id"), NotNullText("from_node_id"), NotNullText("to_node_id"),
       Short("relation_type", "NOT NULL"), Json("properties"), CreatedAt()},
      {"id"},
      {Unique("idx_composition_relations_edge",
              {"composition_id", "from_node_id", "to_node_id", "relation_type"})}};
  return table;
}

// Only active rows are held unique per source node and anchor. A new binding is active by default,
// so the old one must be given another status before its replacement is inserted; superseded rows
// can then pile up as history.
const RecordTable& TemporalBindingsTable() {
  static const RecordTable table{
      "temporal_bindings",
      {Id(), NotNullText("composition_id"), NotNullText("source_node_id"),
       Short("anchor_type", "NOT NULL"), NotNullText("anchor_id"), Big("offset_ms"),
       State("status", "active"), Text("superseded_by"), Time("superseded_at"), CreatedAt()},
      {"id"},
      {Unique("idx_temporal_bindings_one_active", {"source_node_id", "anchor_id"},
              "status = 'active'"),
       Index("idx_temporal_bindings_composition", {"composition_id"})}};
  return table;
}

// The hash index is not unique, so identical documents may be stored more than once and looked up
// by their hash.
const RecordTable& RenderDocumentsTable() {
  static const RecordTable table{"render_documents",
                                 {Id(),
                                  NotNullText("composition_id"),
                                  Text("checkpoint_id"),
                                  Json("document"),
                                  {"document_hash", Varchar(128), "NOT NULL"},
                                  Int("schema_version", "NOT NULL DEFAULT 1"),
                                  CreatedAt()},
                                 {"id"},
                                 {Index("idx_render_documents_composition", {"composition_id"}),
                                  Index("idx_render_documents_hash", {"document_hash"})}};
  return table;
}

// status defaults to 'succeeded', so a failed compile must state its status explicitly. cut_id may
// be null.
const RecordTable& RenderCompileRecordsTable() {
  static const RecordTable table{
      "render_compile_records",
      {Id(), NotNullText("render_document_id"), NotNullText("composition_id"), Text("cut_id"),
       Short("compiler_version", "NOT NULL DEFAULT ''"), State("status", "succeeded"),
       Json("diagnostics", "[]"), CreatedAt()},
      {"id"},
      {Index("idx_render_compile_records_document", {"render_document_id"})}};
  return table;
}

// current_revision starts at 0, so a proposal can be stored before it has a revision.
const RecordTable& CompositionProposalsTable() {
  static const RecordTable table{
      "composition_proposals",
      {Id(), NotNullText("composition_id"), Text("production_run_id"), NotNullText("user_id"),
       State("status", "open"), EmptyText("title"), Int("current_revision"), CreatedAt(),
       UpdatedAt()},
      {"id"},
      {Index("idx_composition_proposals_composition", {"composition_id", "status"})}};
  return table;
}

// Numbers are unique within a proposal, so two proposals can each have a revision 1.
const RecordTable& CompositionProposalRevisionsTable() {
  static const RecordTable table{
      "composition_proposal_revisions",
      {Id(), Parent("proposal_id", "composition_proposals"), Int("revision_number", "NOT NULL"),
       Json("patch"), EmptyText("rationale"), Text("created_by"), CreatedAt()},
      {"id"},
      {Unique("idx_composition_proposal_revisions_number", {"proposal_id", "revision_number"})}};
  return table;
}

// The empty constraint string replaces Big's usual NOT NULL DEFAULT 0, so an unknown cut version
// stays null and is not mistaken for version 0. Only id and the two cut ids must be supplied; the
// other links may be null, and a missing hash is stored as an empty string.
const RecordTable& FinalCutProvenanceTable() {
  static const RecordTable table{"final_cut_provenance",
                                 {Id(),
                                  NotNullText("final_cut_id"),
                                  NotNullText("cut_id"),
                                  Big("cut_version", ""),
                                  Text("composition_id"),
                                  Text("checkpoint_id"),
                                  Text("render_document_id"),
                                  Text("compile_record_id"),
                                  Text("export_job_id"),
                                  Text("production_run_id"),
                                  {"snapshot_hash", Varchar(128), "NOT NULL DEFAULT ''"},
                                  CreatedAt()},
                                 {"id"},
                                 {Index("idx_final_cut_provenance_final_cut", {"final_cut_id"})}};
  return table;
}

}  // namespace dr::schema
