/*
 * Declares the tables for stage jobs, camera setups and scene revisions from shared column
 * shorthands. The initialisers are positional: table name, columns, primary key, then indexes. A
 * revision can name its job through radiz_stage_job_id.
 */
#include "backend/schema/stage.h"

#include "backend/schema/column_shorthands.h"

namespace dr::schema {
using namespace shorthand;

// The scene index puts created_at after scene_id, so one scene's jobs can be read in time order
// without a separate sort.
const RecordTable& RadizStageJobsTable() {
  static const RecordTable table{
      "radiz_stage_jobs",
      {Id(), NotNullText("user_id"), Text("project_id"), Text("scene_id"),
       Short("stage_kind", "NOT NULL DEFAULT ''"), State("status", "queued"), Json("input"),
       NullableJson("output"), EmptyText("provider_job_id"), Text("vidavo_scene_id"),
       Text("vidavo_revision_id"), Text("error"), CreatedAt(), UpdatedAt(), Time("completed_at")},
      {"id"},
      {Index("idx_radiz_stage_jobs_scene", {"scene_id", "created_at"}),
       Index("idx_radiz_stage_jobs_status", {"status"})}};
  return table;
}

const RecordTable& StageCameraSetupsTable() {
  static const RecordTable table{
      "stage_camera_setups",
      {Id(), NotNullText("user_id"), NotNullText("scene_id"), Text("shot_id"), EmptyText("name"),
       Json("camera"), Json("lens"), Json("position"), Json("target"), Int("position_index"),
       CreatedAt(), UpdatedAt()},
      {"id"},
      {Index("idx_stage_camera_setups_scene", {"scene_id", "position_index"})}};
  return table;
}

// Revisions are numbered per scene: scenes A and B may both have a revision 3, but a second
// revision 3 for A is refused. The number has no default, so the writer must supply it.
const RecordTable& VidavoSceneRevisionsTable() {
  static const RecordTable table{
      "vidavo_scene_revisions",
      {Id(), NotNullText("user_id"), NotNullText("scene_id"), Text("radiz_stage_job_id"),
       Int("revision", "NOT NULL"), Json("scene"), EmptyText("summary"), CreatedAt()},
      {"id"},
      {Unique("idx_vidavo_scene_revisions_scene_revision", {"scene_id", "revision"})}};
  return table;
}

}  // namespace dr::schema
