/*
 * Declares the tables behind a plan proposal: the proposal row carries the status and current
 * revision number, the revision rows carry the plan documents, and the removed-shot rows hang off
 * a revision.
 */
#include "backend/schema/sequence_plans.h"

#include "backend/schema/column_shorthands.h"

namespace dr::schema {
using namespace shorthand;

// A proposal begins as 'draft'. The index leads with storyboard_id, so it serves a lookup by
// storyboard alone or by storyboard and status.
const RecordTable& SequencePlanProposalsTable() {
  static const RecordTable table{
      "sequence_plan_proposals",
      {Id(), NotNullText("user_id"), NotNullText("project_id"), Text("scene_id"),
       NotNullText("storyboard_id"), Text("production_run_id"), State("status", "draft"),
       EmptyText("title"), Int("current_revision"), Text("created_by"), CreatedAt(), UpdatedAt(),
       Time("accepted_at")},
      {"id"},
      {Index("idx_sequence_plan_proposals_storyboard", {"storyboard_id", "status"})}};
  return table;
}

// A number can be used once per proposal, so two writers that both try to add revision 2 cannot
// both succeed.
const RecordTable& SequencePlanProposalRevisionsTable() {
  static const RecordTable table{
      "sequence_plan_proposal_revisions",
      {Id(), Parent("proposal_id", "sequence_plan_proposals"), Int("revision_number", "NOT NULL"),
       Json("plan"), EmptyText("rationale"), Text("created_by"), CreatedAt()},
      {"id"},
      {Unique("idx_sequence_plan_proposal_revisions_number", {"proposal_id", "revision_number"})}};
  return table;
}

// A shot is listed once per revision, yet a later revision may list it again with another reason.
const RecordTable& SequencePlanRemovedShotsTable() {
  static const RecordTable table{
      "sequence_plan_removed_shots",
      {Id(), NotNullText("proposal_id"), NotNullText("revision_id"), NotNullText("shot_id"),
       EmptyText("reason"), CreatedAt()},
      {"id"},
      {Unique("idx_sequence_plan_removed_shots_revision_shot", {"revision_id", "shot_id"})}};
  return table;
}

}  // namespace dr::schema
