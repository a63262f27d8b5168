// Record types of sequence plan proposals: a proposal to restructure a storyboard's shots, its
// numbered revisions (immutable once written) and the shots a plan removes.
//
// Each function returns its table's declaration, built once and never changed; nothing here
// fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& SequencePlanProposalsTable();          // SequencePlanProposal
const RecordTable& SequencePlanProposalRevisionsTable();  // SequencePlanProposalRevision
const RecordTable& SequencePlanRemovedShotsTable();       // SequencePlanRemovedShot

}  // namespace dr::schema
