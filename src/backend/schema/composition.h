// Record types of semantic composition: a project's compositions (one main composition per
// project) with their node tree and immutable checkpoints, relations between nodes, temporal
// bindings of nodes to anchors (evidence once superseded), the render documents compiled from a
// checkpoint and their compile records (both immutable), proposals with their immutable
// revisions, and the immutable provenance of each final cut export.
//
// Each function returns its table's declaration, built once and never changed; nothing here
// fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& CompositionsTable();                  // Composition
const RecordTable& CompositionNodesTable();              // CompositionNode
const RecordTable& CompositionCheckpointsTable();        // CompositionCheckpoint
const RecordTable& CompositionRelationsTable();          // CompositionRelation
const RecordTable& TemporalBindingsTable();              // TemporalBinding
const RecordTable& RenderDocumentsTable();               // RenderDocument
const RecordTable& RenderCompileRecordsTable();          // RenderCompileRecord
const RecordTable& CompositionProposalsTable();          // CompositionProposal
const RecordTable& CompositionProposalRevisionsTable();  // CompositionProposalRevision
const RecordTable& FinalCutProvenanceTable();            // FinalCutProvenance

}  // namespace dr::schema
