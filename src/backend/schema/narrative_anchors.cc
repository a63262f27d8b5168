/*
 * Declares two tables that are used in sequence: anchors are stored first, then a coverage names
 * two of them as its start and end. Both tables carry the script revision id, and both record who
 * created a row and, optionally, the run, task and attempt it came from.
 */
#include "backend/schema/narrative_anchors.h"

namespace dr::schema {

// boundary_position and moment_ordinal may each be NULL, and no constraint links them to kind, so
// the writer must fill the one that fits. The unique index applies to rows with an ordinal: a
// block can have moments 1 and 2, but a second moment 1 in the same revision is rejected. Anchors
// without an ordinal are not limited by it.
const RecordTable& NarrativeAnchorsTable() {
  static const RecordTable table{
      .name = "narrative_anchors",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"scene_script_revision_id", Of(Type::kText), "NOT NULL"},
                  {"block_id", Of(Type::kText), "NOT NULL"},
                  {"kind", Of(Type::kText), "NOT NULL"},
                  {"name", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"boundary_position", Of(Type::kText), ""},
                  {"moment_ordinal", Of(Type::kInteger), ""},
                  {"created_by_kind", Of(Type::kText), "NOT NULL DEFAULT 'system'"},
                  {"created_by_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"source_run_id", Of(Type::kText), ""},
                  {"source_task_id", Of(Type::kText), ""},
                  {"source_attempt_id", Of(Type::kText), ""},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_narrative_anchors_block",
                   .columns = {"scene_script_revision_id", "block_id"}, .unique = false,
                   .where = ""},
                  {.name = "idx_narrative_anchors_moment",
                   .columns = {"scene_script_revision_id", "block_id", "moment_ordinal"},
                   .unique = true, .where = "moment_ordinal IS NOT NULL"}}};
  return table;
}

// The revision id is also on the anchors, but keeping it here finds a revision's coverages without
// a join. The writer must make sure both anchors belong to that revision. No index is unique, so a
// shot may have several coverages and several shots may cover the same stretch.
const RecordTable& ShotCoveragesTable() {
  static const RecordTable table{
      .name = "shot_coverages",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"shot_id", Of(Type::kText), "NOT NULL"},
                  {"scene_script_revision_id", Of(Type::kText), "NOT NULL"},
                  {"start_anchor_id", Of(Type::kText), "NOT NULL"},
                  {"end_anchor_id", Of(Type::kText), "NOT NULL"},
                  {"kind", Of(Type::kText), "NOT NULL DEFAULT 'primary'"},
                  {"priority", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  {"status", Of(Type::kText), "NOT NULL DEFAULT 'active'"},
                  {"created_by_kind", Of(Type::kText), "NOT NULL DEFAULT 'system'"},
                  {"created_by_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"source_run_id", Of(Type::kText), ""},
                  {"source_task_id", Of(Type::kText), ""},
                  {"source_attempt_id", Of(Type::kText), ""},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_shot_coverages_shot", .columns = {"shot_id"}, .unique = false,
                   .where = ""},
                  {.name = "idx_shot_coverages_revision",
                   .columns = {"scene_script_revision_id"}, .unique = false, .where = ""}}};
  return table;
}

}  // namespace dr::schema
