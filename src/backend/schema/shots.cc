/*
 * Declares the storyboard model: directing intents, storyboards, shots, the link that places a
 * shot in a storyboard, and the rows that hang off a shot. Small local helpers build the repeated
 * columns and indexes, so a shared rule is changed in one place. Child rows carry a cascading
 * reference to their shot, while links to scenes, projects, users, directing intents and media
 * assets are plain ids the database does not check. The referenced tables therefore have to be
 * synced first: shots and storyboards before storyboard_shots, and shots before its other
 * children.
 */
#include "backend/schema/shots.h"

namespace dr::schema {
namespace {

// Fills the time on insert only; an update must write updated_at itself.
constexpr const char* kStamp = "NOT NULL DEFAULT CURRENT_TIMESTAMP";
// With no default, an insert that leaves the column out fails instead of storing an empty id.
constexpr const char* kRequiredId = "NOT NULL";
constexpr const char* kEmptyText = "NOT NULL DEFAULT ''";
// The same literal serves JSONB on PostgreSQL and the text column that holds JSON on SQLite.
constexpr const char* kEmptyObject = "NOT NULL DEFAULT '{}'";
constexpr const char* kEmptyArray = "NOT NULL DEFAULT '{}'";  // the empty text-array literal
// Deleting a shot deletes the rows that carry this clause. On SQLite that happens only while
// foreign_keys is on.
constexpr const char* kShotParent = "NOT NULL REFERENCES shots(id) ON DELETE CASCADE";

// Leaving out the second argument gives a required column that defaults to ''. Passing "" is
// different: it sets no constraint at all, so the column may be NULL.
Column text(const char* name, const char* constraints = kEmptyText) {
  return {name, Of(Type::kText), constraints};
}

Column stamp(const char* name) { return {name, Of(Type::kTimestamp), kStamp}; }

// The where text is left empty, so the index covers all rows; a partial index has to be written as
// a full IndexDef. The column list is taken by value and moved into the result.
db::IndexDef indexOn(const char* name, std::vector<std::string> columns, bool unique = false) {
  return db::IndexDef{.name = name, .columns = std::move(columns), .unique = unique, .where = ""};
}

}  // namespace

// A scene may have several intents, since none of the indexes is unique. Only beat_id may be NULL,
// for an intent tied to no beat; the note columns start as ''.
const RecordTable& DirectingIntentsTable() {
  static const RecordTable table{
      .name = "directing_intents",
      .columns = {text("id", kRequiredId), text("scene_id", kRequiredId),
                  text("project_id", kRequiredId), text("user_id", kRequiredId),
                  text("beat_id", ""), text("objective"), text("tone"),
                  text("default_performance_note"), text("location_note"), text("style_note"),
                  stamp("created_at"), stamp("updated_at")},
      .primary_key = {"id"},
      .indexes = {indexOn("idx_directing_intents_scene_id", {"scene_id"}),
                  indexOn("idx_directing_intents_project_id", {"project_id"}),
                  indexOn("idx_directing_intents_user_id", {"user_id"})}};
  return table;
}

// A row inserted without cutover_state counts as 'shadow', so a storyboard meant to be canonical
// from the start must say so. The default also lets this NOT NULL column be added to a table that
// already has rows. The status column has no CHECK, unlike cutover_state, so its words are not
// limited by the database.
const RecordTable& StoryboardsTable() {
  static const RecordTable table{
      .name = "storyboards",
      .columns = {text("id", kRequiredId), text("scene_id", kRequiredId),
                  text("project_id", kRequiredId), text("user_id", kRequiredId), text("name"),
                  text("description"), {"status", Varchar(32), "NOT NULL DEFAULT 'draft'"},
                  text("art_direction"), stamp("created_at"), stamp("updated_at"),
                  // Added by 071: a backfilled storyboard stays "shadow" until its legacy
                  // sequence is retired into it.
                  {"cutover_state", Varchar(16),
                   "NOT NULL DEFAULT 'shadow' CHECK (cutover_state IN ('shadow', 'canonical'))"}},
      .primary_key = {"id"},
      .indexes = {indexOn("idx_storyboards_scene_id", {"scene_id"}),
                  indexOn("idx_storyboards_project_id", {"project_id"}),
                  indexOn("idx_storyboards_user_id", {"user_id"})}};
  return table;
}

// The size check ties two columns together, so both must change in one UPDATE. With shot_size
// 'custom' and shot_size_custom 'knees up', setting only shot_size to 'wide' fails because the
// custom text is still there. A custom size made of spaces fails too, since TRIM leaves ''. A
// fresh row with both empty passes through the second branch. The semantic version starts at 1 and
// must stay above 0, the same bound that shot_semantic_events puts on its versions. A NULL
// duration means none is set, which differs from 0.
const RecordTable& ShotsTable() {
  static const RecordTable table{
      .name = "shots",
      .columns =
          {text("id", kRequiredId),
           text("scene_id", kRequiredId),
           text("project_id", kRequiredId),
           text("user_id", kRequiredId),
           text("directing_intent_id", kRequiredId),
           {"status", Varchar(32),
            "NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'approved', 'needs_review'))"},
           {"semantic_version", Of(Type::kBigint),
            "NOT NULL DEFAULT 1 CHECK (semantic_version > 0)"},
           {"duration", Of(Type::kDouble), ""},
           text("start_state"),
           text("end_state"),
           {"shot_type", Varchar(64), kEmptyText},
           {"shot_size", Varchar(64), kEmptyText},
           // A custom size names itself; every other size leaves this empty.
           text("shot_size_custom",
                "NOT NULL DEFAULT '' CHECK ((shot_size = 'custom' AND TRIM(shot_size_custom) <> '')"
                " OR (shot_size <> 'custom' AND shot_size_custom = ''))"),
           {"camera_mode", Varchar(64), kEmptyText},
           {"movement", Varchar(64), kEmptyText},
           text("movement_detail"),
           {"lens", Varchar(64), kEmptyText},
           {"normalized_directing_fields", Of(Type::kTextArray), kEmptyArray},
           {"camera_intent", Of(Type::kJson), kEmptyObject},
           {"lens_intent", Of(Type::kJson), kEmptyObject},
           {"movement_intent", Of(Type::kJson), kEmptyObject},
           {"composition_intent", Of(Type::kJson), kEmptyObject},
           {"lighting_intent", Of(Type::kJson), kEmptyObject},
           {"atmosphere_intent", Of(Type::kJson), kEmptyObject},
           {"temporal_intent", Of(Type::kJson), kEmptyObject},
           {"lighting", Varchar(128), kEmptyText},
           {"mood", Varchar(128), kEmptyText},
           text("format_note"),
           {"color_tone", Of(Type::kTextArray), "DEFAULT '{}'"},
           {"continuity_mode", Varchar(32),
            "NOT NULL DEFAULT 'independent' CHECK (continuity_mode IN ('independent', "
            "'chain_from_previous', 'custom'))"},
           text("action_timing"),
           text("positive_locks"),
           text("location_override", ""),
           {"tags", Of(Type::kTextArray), "DEFAULT '{}'"},
           text("notes"),
           {"favorite", Of(Type::kBoolean), "NOT NULL DEFAULT false"},
           {"label", Varchar(255), kEmptyText},
           {"blocking", Of(Type::kJson), ""},
           {"legacy_metadata", Of(Type::kJson), kEmptyObject},
           stamp("created_at"),
           stamp("updated_at")},
      .primary_key = {"id"},
      .indexes = {indexOn("idx_shots_scene_id", {"scene_id"}),
                  indexOn("idx_shots_project_id", {"project_id"}),
                  indexOn("idx_shots_user_id", {"user_id"}),
                  indexOn("idx_shots_directing_intent_id", {"directing_intent_id"})}};
  return table;
}

// The unique index on shot_id is stricter than the primary key: with a row (A, s1) present,
// inserting (B, s1) fails although the pair is new. Moving a shot means updating its row or
// deleting it first. Positions are not unique, so rows can be renumbered one at a time, but
// readers cannot rely on position alone to order ties. Deleting a storyboard removes these link
// rows and leaves the shots in place.
const RecordTable& StoryboardShotsTable() {
  static const RecordTable table{
      .name = "storyboard_shots",
      .columns = {text("storyboard_id", "NOT NULL REFERENCES storyboards(id) ON DELETE CASCADE"),
                  text("shot_id", kShotParent),
                  {"position", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  stamp("created_at"), stamp("updated_at")},
      .primary_key = {"storyboard_id", "shot_id"},
      // A shot belongs to one storyboard.
      .indexes = {indexOn("idx_storyboard_shots_shot_id", {"shot_id"}, true)}};
  return table;
}

// The role has no default, so each insert must choose one of the listed words, while the status
// falls back to 'candidate'. No unique index limits approvals, so a shot can hold several approved
// rows for the same role; a rule of one per role would have to be kept by the writer. The
// media_asset_id index supports the reverse question of which shots use an asset.
const RecordTable& ShotMediaTable() {
  static const RecordTable table{
      .name = "shot_media",
      .columns = {text("id", kRequiredId), text("shot_id", kShotParent),
                  text("media_asset_id", kRequiredId),
                  {"role", Varchar(32),
                   "NOT NULL CHECK (role IN ('illustration_candidate', 'clip_candidate', "
                   "'start_frame', 'end_frame', 'production_board', 'poster_frame'))"},
                  {"status", Varchar(32),
                   "NOT NULL DEFAULT 'candidate' CHECK (status IN ('candidate', 'approved', "
                   "'rejected'))"},
                  {"display_order", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  {"quality_review", Of(Type::kJson), kEmptyObject},
                  stamp("created_at"), stamp("updated_at")},
      .primary_key = {"id"},
      .indexes = {indexOn("idx_shot_media_shot_id", {"shot_id"}),
                  indexOn("idx_shot_media_media_asset_id", {"media_asset_id"})}};
  return table;
}

// The entity index starts with entity_type, so it helps a search by type or by type and id, but
// hardly one by id alone. Nothing stops the same entity from being listed twice for a shot, so
// writers that want a set must check first.
const RecordTable& ShotEntityReferencesTable() {
  static const RecordTable table{
      .name = "shot_entity_references",
      .columns = {text("id", kRequiredId), text("shot_id", kShotParent),
                  {"entity_type", Varchar(32), kRequiredId},
                  {"entity_id", Varchar(255), kRequiredId}, stamp("created_at")},
      .primary_key = {"id"},
      .indexes = {indexOn("idx_shot_entity_references_shot_id", {"shot_id"}),
                  indexOn("idx_shot_entity_references_entity", {"entity_type", "entity_id"})}};
  return table;
}

// A NULL entity_id allows a note that names no entity. A shot can have many such rows, and the
// table stores no order for them.
const RecordTable& ShotPerformanceIntentsTable() {
  static const RecordTable table{
      .name = "shot_performance_intents",
      .columns = {text("id", kRequiredId), text("shot_id", kShotParent), text("entity_id", ""),
                  text("action_note"), text("emotion_note"), stamp("created_at"),
                  stamp("updated_at")},
      .primary_key = {"id"},
      .indexes = {indexOn("idx_shot_performance_intents_shot_id", {"shot_id"})}};
  return table;
}

// The unique index on source_sequence_id keeps one audit per source sequence, so a repeated
// attempt must update the existing row. The attempt time has no default and must be supplied by
// the caller. A row that sets no status counts as 'needs_manual_review', so 'verified' is always
// an explicit choice. The storyboard and intent ids may be NULL, for an attempt that has none to
// name. With no reference to shots, an audit stays when shots are deleted.
const RecordTable& ShotMigrationAuditsTable() {
  static const RecordTable table{
      .name = "shot_migration_audits",
      .columns = {text("id", kRequiredId), text("source_sequence_id", kRequiredId),
                  text("scene_id", kRequiredId), text("project_id", kRequiredId),
                  text("user_id", kRequiredId), text("storyboard_id", ""),
                  text("directing_intent_id", ""),
                  {"status", Varchar(32),
                   "NOT NULL DEFAULT 'needs_manual_review' CHECK (status IN ('verified', "
                   "'needs_manual_review', 'failed'))"},
                  {"reasons", Of(Type::kTextArray), "DEFAULT '{}'"},
                  {"details", Of(Type::kJson), kEmptyObject},
                  {"shots_created", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  {"media_associations_made", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  {"attempted_at", Of(Type::kTimestamp), "NOT NULL"}, stamp("created_at"),
                  stamp("updated_at")},
      .primary_key = {"id"},
      .indexes = {
          indexOn("idx_shot_migration_audits_source_sequence_id", {"source_sequence_id"}, true),
          indexOn("idx_shot_migration_audits_scene_id", {"scene_id"}),
          indexOn("idx_shot_migration_audits_project_id", {"project_id"}),
          indexOn("idx_shot_migration_audits_user_id", {"user_id"}),
          indexOn("idx_shot_migration_audits_storyboard_id", {"storyboard_id"}),
          indexOn("idx_shot_migration_audits_directing_intent_id", {"directing_intent_id"})}};
  return table;
}

// The preferences belong to the shot, not to each user: shot_id alone is unique, so a second
// user's insert for the same shot fails even though user_id differs. A NULL duration means no
// length was chosen, whereas the model, resolution and tier columns use '' for that. Audio is off
// unless the row turns it on.
const RecordTable& ShotGenerationPreferencesTable() {
  static const RecordTable table{
      .name = "shot_generation_preferences",
      .columns = {text("id", kRequiredId), text("shot_id", kShotParent),
                  text("user_id", kRequiredId), text("generation_model"),
                  text("frame_generation_model"), text("generation_resolution"),
                  text("generation_input_mode"),
                  {"generation_duration_sec", Of(Type::kInteger), ""},
                  {"generation_audio_enabled", Of(Type::kBoolean), "NOT NULL DEFAULT false"},
                  text("generation_audio_prompt"),
                  {"generation_tier", Varchar(32), kEmptyText}, stamp("created_at"),
                  stamp("updated_at")},
      .primary_key = {"id"},
      .indexes = {indexOn("idx_shot_generation_preferences_shot_id", {"shot_id"}, true),
                  indexOn("idx_shot_generation_preferences_user_id", {"user_id"})}};
  return table;
}

}  // namespace dr::schema
