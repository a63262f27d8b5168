/*
 * Declares the storage of scene scripts: an editable draft, numbered revisions, and the blocks
 * inside each revision. Drafts and revisions keep the script both as text and as a JSON block
 * list, while the revision block table holds one row per block. Rows are tied together by id
 * columns without REFERENCES clauses, so the database neither checks these links nor deletes
 * dependent rows; code that removes a scene or revision has to handle them. Uniqueness rules are
 * kept by indexes rather than by the primary keys alone.
 */
#include "backend/schema/scene_scripts.h"

namespace dr::schema {

// The unique index on scene_id is what limits a scene to one draft: a second insert for the same
// scene fails, so saving must update the existing row or use an upsert. A NULL base_revision_id
// means the draft names no revision as its base. The updated_at default applies on insert only, so
// an update has to set the column itself.
const RecordTable& SceneScriptDraftsTable() {
  static const RecordTable table{
      .name = "scene_script_drafts",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"scene_id", Of(Type::kText), "NOT NULL"},
                  {"project_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"user_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"schema_version", Of(Type::kInteger), "NOT NULL DEFAULT 1"},
                  {"content", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"blocks", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                  {"base_revision_id", Of(Type::kText), ""},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_scene_script_drafts_scene", .columns = {"scene_id"},
                   .unique = true, .where = ""}}};
  return table;
}

// Two unique indexes guard a scene's revisions. Numbers may not repeat within a scene, and because
// revision_number defaults to 1, a second insert that omits it collides with the first. The
// partial index covers only rows with status 'approved', so a scene can have many drafts but one
// approved revision. If revision 3 is approved, setting revision 4 to 'approved' fails until 3 has
// moved to another status such as 'superseded'. A new status word must also be added to the CHECK
// list.
const RecordTable& SceneScriptRevisionsTable() {
  static const RecordTable table{
      .name = "scene_script_revisions",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"scene_id", Of(Type::kText), "NOT NULL"},
                  {"project_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"user_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"revision_number", Of(Type::kInteger), "NOT NULL DEFAULT 1"},
                  {"schema_version", Of(Type::kInteger), "NOT NULL DEFAULT 1"},
                  {"status", Of(Type::kText),
                   "NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'in_review', 'approved', "
                   "'needs_changes', 'superseded'))"},
                  {"content", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"blocks", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                  {"content_hash", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"semantic_hash", Varchar(64), ""},
                  {"base_revision_id", Of(Type::kText), ""},
                  {"source_run_id", Of(Type::kText), ""},
                  {"source_task_id", Of(Type::kText), ""},
                  {"artifact_id", Of(Type::kText), ""},
                  {"metadata", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"review_note", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_scene_script_revisions_number",
                   .columns = {"scene_id", "revision_number"}, .unique = true, .where = ""},
                  {.name = "idx_scene_script_revisions_semantic_hash",
                   .columns = {"semantic_hash"}, .unique = false, .where = ""},
                  {.name = "idx_scene_script_revisions_base_revision",
                   .columns = {"base_revision_id"}, .unique = false, .where = ""},
                  {.name = "idx_scene_script_revisions_one_approved", .columns = {"scene_id"},
                   .unique = true, .where = "status = 'approved'"}}};
  return table;
}

// A block's id lives here apart from its content, which lets the same block be followed through
// several revisions. The project and user columns have no default, unlike those of drafts and
// revisions, so an insert must supply them.
const RecordTable& SceneScriptBlockIdentitiesTable() {
  static const RecordTable table{
      .name = "scene_script_block_identities",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"scene_id", Of(Type::kText), "NOT NULL"},
                  {"project_id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"created_by_kind", Of(Type::kText), "NOT NULL DEFAULT 'system'"},
                  {"created_by_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_scene_script_block_identities_scene", .columns = {"scene_id"},
                   .unique = false, .where = ""}}};
  return table;
}

// The key pairs revision and block, so a block occurs at most once in a revision but may occur in
// many revisions, each with its own content and hashes. Positions are also unique within a
// revision. Swapping blocks at positions 1 and 2 with two plain updates fails at the first one,
// because position 2 is still taken; a spare position is needed in between.
const RecordTable& SceneScriptRevisionBlocksTable() {
  static const RecordTable table{
      .name = "scene_script_revision_blocks",
      .columns = {{"scene_script_revision_id", Of(Type::kText), "NOT NULL"},
                  {"block_id", Of(Type::kText), "NOT NULL"},
                  {"type", Of(Type::kText), "NOT NULL"},
                  {"content", Of(Type::kText), "NOT NULL"},
                  {"position", Of(Type::kInteger), "NOT NULL"},
                  {"content_hash", Varchar(64), "NOT NULL"},
                  {"semantic_hash", Varchar(64), "NOT NULL"},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"scene_script_revision_id", "block_id"},
      .indexes = {{.name = "idx_scene_script_revision_blocks_position",
                   .columns = {"scene_script_revision_id", "position"}, .unique = true,
                   .where = ""},
                  {.name = "idx_scene_script_revision_blocks_block", .columns = {"block_id"},
                   .unique = false, .where = ""}}};
  return table;
}

}  // namespace dr::schema
