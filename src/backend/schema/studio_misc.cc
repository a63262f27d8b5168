/*
 * Declares the tables of several small, separate studio features, with each table held in a
 * function-local static. The initialisers are positional: name, columns, primary key, indexes.
 * Several rules live in the constraints themselves, such as one delivery per channel, one capacity
 * row and one open hold per user, so writers must expect an insert to be refused.
 */
#include "backend/schema/studio_misc.h"

#include "backend/schema/column_shorthands.h"

namespace dr::schema {
using namespace shorthand;

// The path is the primary key, so a second row for the same path conflicts until the first is
// gone. The index on expires_at lets expired uploads be found without scanning the table.
const RecordTable& TempUploadsTable() {
  static const RecordTable table{"temp_uploads",
                                 {{"path", Varchar(1024), "NOT NULL"},
                                  NotNullText("user_id"),
                                  {"content_type", Varchar(255), "NOT NULL DEFAULT ''"},
                                  Big("size_bytes"),
                                  Time("expires_at"),
                                  CreatedAt()},
                                 {"path"},
                                 {Index("idx_temp_uploads_user", {"user_id"}),
                                  Index("idx_temp_uploads_expires", {"expires_at"})}};
  return table;
}

// The empty constraint passed for base_cut_version leaves it nullable with no default, so a plan
// without a known base version holds null instead of a misleading number.
const RecordTable& CutEditPlansTable() {
  static const RecordTable table{"cut_edit_plans",
                                 {Id(),
                                  NotNullText("cut_id"),
                                  NotNullText("user_id"),
                                  Text("project_id"),
                                  State("status", "draft"),
                                  EmptyText("instructions"),
                                  Json("plan"),
                                  {"model", Varchar(128), "NOT NULL DEFAULT ''"},
                                  Big("base_cut_version", ""),
                                  Text("error"),
                                  CreatedAt(),
                                  UpdatedAt(),
                                  Time("applied_at")},
                                 {"id"},
                                 {Index("idx_cut_edit_plans_cut", {"cut_id", "created_at"})}};
  return table;
}

// The status index serves lookups by state across characters, such as the queued jobs; the other
// one reads a single character's jobs in time order.
const RecordTable& CharacterRigJobsTable() {
  static const RecordTable table{
      "character_rig_jobs",
      {Id(), NotNullText("user_id"), NotNullText("character_id"), State("status", "queued"),
       EmptyText("source_image_url"), EmptyText("model_url"), EmptyText("rig_url"),
       Short("provider", "NOT NULL DEFAULT ''"), EmptyText("provider_job_id"), Text("error"),
       CreatedAt(), UpdatedAt(), Time("completed_at")},
      {"id"},
      {Index("idx_character_rig_jobs_character", {"character_id", "created_at"}),
       Index("idx_character_rig_jobs_status", {"status"})}};
  return table;
}

// An operation has at most one row per channel: a second row with the same operation_id and
// channel is refused, while another channel is accepted. A retry therefore has to reuse the
// existing row.
const RecordTable& GeneratedMediaDeliveriesTable() {
  static const RecordTable table{
      "generated_media_deliveries",
      {Id(), NotNullText("user_id"), NotNullText("operation_id"), Text("media_asset_id"),
       Short("channel", "NOT NULL"), EmptyText("destination"), State("status", "pending"),
       Int("attempts"), Text("error"), Time("delivered_at"), CreatedAt(), UpdatedAt()},
      {"id"},
      {Unique("idx_generated_media_deliveries_operation_channel", {"operation_id", "channel"}),
       Index("idx_generated_media_deliveries_status", {"status"})}};
  return table;
}

// Unlike the deliveries above, nothing here is unique beyond the id, so repeated tries for one
// account can be separate rows, with attempt starting at 1.
const RecordTable& SocialPublishAttemptsTable() {
  static const RecordTable table{
      "social_publish_attempts",
      {Id(), NotNullText("user_id"), NotNullText("social_account_id"), Text("cut_id"),
       Text("media_asset_id"), Short("platform", "NOT NULL"), State("status", "pending"),
       Int("attempt", "NOT NULL DEFAULT 1"), EmptyText("external_post_id"), Text("error"),
       Json("request"), NullableJson("response"), CreatedAt(), UpdatedAt()},
      {"id"},
      {Index("idx_social_publish_attempts_account", {"social_account_id", "created_at"})}};
  return table;
}

// A single row: the CHECK keeps it the only one.
const RecordTable& StudioCapacityTable() {
  // The CHECK admits only id 1 and the primary key refuses a second row with that id, so the rule
  // needs both. The limits have no defaults and must be given on insert.
  static const RecordTable table{
      "studio_capacity",
      {Int("id", "NOT NULL CHECK (id = 1)"), Int("free_limit", "NOT NULL"),
       Int("paid_limit", "NOT NULL"), UpdatedAt()},
      {"id"},
      {}};
  return table;
}

// The unique index covers only rows whose status is 'held'. A user with one held row cannot get
// another, yet may have many rows in other states. Passing expires_at does not lift the block by
// itself: the status must change or the row must go first.
const RecordTable& StudioCheckoutHoldsTable() {
  static const RecordTable table{
      "studio_checkout_holds",
      {Id(),
       NotNullText("user_id"),
       Short("plan", "NOT NULL"),
       State("status", "held"),
       EmptyText("checkout_session_id"),
       {"expires_at", Of(Type::kTimestamp), "NOT NULL"},
       CreatedAt(),
       UpdatedAt()},
      {"id"},
      {Unique("idx_studio_checkout_holds_user_active", {"user_id"}, "status = 'held'"),
       Index("idx_studio_checkout_holds_expires", {"expires_at"})}};
  return table;
}

}  // namespace dr::schema
