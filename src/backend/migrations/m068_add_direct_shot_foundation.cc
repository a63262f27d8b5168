// 068: the canonical storyboard model (directing intents, storyboards, shots and what hangs off
// a shot). SQLite syncs the record types; PostgreSQL adds the owner and scene foreign keys and
// the JSON and array checks.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/shot_migrations.h"
#include "backend/schema/shots.h"

namespace dr::migrations::internal {
namespace {

// Used on PostgreSQL alone, since migrate068 returns before this text on SQLite. The references to
// scenes, projects and users name no ON DELETE action, so PostgreSQL refuses to delete one of
// those rows while an intent still points at it. beat_id carries no reference, so the database
// does not check it.
constexpr std::string_view kCreateDirectingIntents = R"(CREATE TABLE IF NOT EXISTS directing_intents (
  id TEXT PRIMARY KEY,
  scene_id TEXT NOT NULL REFERENCES scenes(id),
  project_id TEXT NOT NULL REFERENCES projects(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  beat_id TEXT,
  objective TEXT NOT NULL DEFAULT '',
  tone TEXT NOT NULL DEFAULT '',
  default_performance_note TEXT NOT NULL DEFAULT '',
  location_note TEXT NOT NULL DEFAULT '',
  style_note TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP
))";

// cutover_state is absent because 071 adds it; storyboardsBeforeCutover keeps the later sync to
// the same set of columns. status has no CHECK here, unlike the status of a shot, so the database
// takes any text of up to 32 characters.
constexpr std::string_view kCreateStoryboards = R"(CREATE TABLE IF NOT EXISTS storyboards (
  id TEXT PRIMARY KEY,
  scene_id TEXT NOT NULL REFERENCES scenes(id),
  project_id TEXT NOT NULL REFERENCES projects(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  name TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  status VARCHAR(32) NOT NULL DEFAULT 'draft',
  art_direction TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP
))";

// directing_intent_id is required, so the intent has to be inserted before its shot. The <@ test
// wants every array element to be in the list; an empty array passes and so does a repeated word.
// Each *_intent must be a JSON object, so '[]' or a JSON null is refused. The last constraint ties
// the two size columns together: 'custom' with '  ' fails because TRIM leaves nothing, 'wide' with
// 'x' fails because the custom text must then be empty, and the two defaults pass.
constexpr std::string_view kCreateShots = R"(CREATE TABLE IF NOT EXISTS shots (
  id TEXT PRIMARY KEY,
  scene_id TEXT NOT NULL REFERENCES scenes(id),
  project_id TEXT NOT NULL REFERENCES projects(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  directing_intent_id TEXT NOT NULL REFERENCES directing_intents(id),
  status VARCHAR(32) NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'approved', 'needs_review')),
  semantic_version BIGINT NOT NULL DEFAULT 1 CHECK (semantic_version > 0),
  duration DOUBLE PRECISION,
  start_state TEXT NOT NULL DEFAULT '',
  end_state TEXT NOT NULL DEFAULT '',
  shot_type VARCHAR(64) NOT NULL DEFAULT '',
  shot_size VARCHAR(64) NOT NULL DEFAULT '',
  shot_size_custom TEXT NOT NULL DEFAULT '',
  camera_mode VARCHAR(64) NOT NULL DEFAULT '',
  movement VARCHAR(64) NOT NULL DEFAULT '',
  movement_detail TEXT NOT NULL DEFAULT '',
  lens VARCHAR(64) NOT NULL DEFAULT '',
  normalized_directing_fields TEXT[] NOT NULL DEFAULT '{}' CHECK (normalized_directing_fields <@ ARRAY['camera', 'lens', 'movement', 'composition', 'lighting', 'atmosphere', 'temporal']::TEXT[]),
  camera_intent JSONB NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(camera_intent) = 'object'),
  lens_intent JSONB NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(lens_intent) = 'object'),
  movement_intent JSONB NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(movement_intent) = 'object'),
  composition_intent JSONB NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(composition_intent) = 'object'),
  lighting_intent JSONB NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(lighting_intent) = 'object'),
  atmosphere_intent JSONB NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(atmosphere_intent) = 'object'),
  temporal_intent JSONB NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(temporal_intent) = 'object'),
  lighting VARCHAR(128) NOT NULL DEFAULT '',
  mood VARCHAR(128) NOT NULL DEFAULT '',
  format_note TEXT NOT NULL DEFAULT '',
  color_tone TEXT[] DEFAULT '{}',
  continuity_mode VARCHAR(32) NOT NULL DEFAULT 'independent' CHECK (continuity_mode IN ('independent', 'chain_from_previous', 'custom')),
  action_timing TEXT NOT NULL DEFAULT '',
  positive_locks TEXT NOT NULL DEFAULT '',
  location_override TEXT,
  tags TEXT[] DEFAULT '{}',
  notes TEXT NOT NULL DEFAULT '',
  favorite BOOLEAN NOT NULL DEFAULT false,
  label VARCHAR(255) NOT NULL DEFAULT '',
  blocking JSONB,
  legacy_metadata JSONB NOT NULL DEFAULT '{}',
  created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT chk_shots_shot_size_custom CHECK ((shot_size = 'custom' AND TRIM(shot_size_custom) <> '') OR (shot_size <> 'custom' AND shot_size_custom = ''))
))";

// The key on the pair lets a shot sit in several storyboards, but once in each. Either cascade
// removes just the link row: deleting a storyboard leaves its shots in place. Nothing in this text
// makes position unique, so code that sorts by it must be ready for ties.
constexpr std::string_view kCreateStoryboardShots = R"(CREATE TABLE IF NOT EXISTS storyboard_shots (
  storyboard_id TEXT NOT NULL REFERENCES storyboards(id) ON DELETE CASCADE,
  shot_id TEXT NOT NULL REFERENCES shots(id) ON DELETE CASCADE,
  position INTEGER NOT NULL DEFAULT 0,
  created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (storyboard_id, shot_id)
))";

// media_asset_id has no reference, so the database neither checks that the asset exists nor
// removes this row when the asset goes. This text alone admits several approved rows for one shot
// and role; the partial index of 070 is what limits them to one.
constexpr std::string_view kCreateShotMedia = R"(CREATE TABLE IF NOT EXISTS shot_media (
  id TEXT PRIMARY KEY,
  shot_id TEXT NOT NULL REFERENCES shots(id) ON DELETE CASCADE,
  media_asset_id TEXT NOT NULL,
  role VARCHAR(32) NOT NULL CHECK (role IN ('illustration_candidate', 'clip_candidate', 'start_frame', 'end_frame', 'production_board', 'poster_frame')),
  status VARCHAR(32) NOT NULL DEFAULT 'candidate' CHECK (status IN ('candidate', 'approved', 'rejected')),
  display_order INTEGER NOT NULL DEFAULT 0,
  quality_review JSONB NOT NULL DEFAULT '{}',
  created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP
))";

// entity_id is plain text read together with entity_type, so no foreign key can guard it and no
// cascade follows the entity. The rows go away with their shot.
constexpr std::string_view kCreateShotEntityReferences = R"(CREATE TABLE IF NOT EXISTS shot_entity_references (
  id TEXT PRIMARY KEY,
  shot_id TEXT NOT NULL REFERENCES shots(id) ON DELETE CASCADE,
  entity_type VARCHAR(32) NOT NULL,
  entity_id VARCHAR(255) NOT NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP
))";

// entity_id may be null, for an intent that belongs to the shot without naming an entity. SQL
// treats nulls as distinct in a unique index, which is why 070 needs a separate index for those
// rows.
constexpr std::string_view kCreateShotPerformanceIntents = R"(CREATE TABLE IF NOT EXISTS shot_performance_intents (
  id TEXT PRIMARY KEY,
  shot_id TEXT NOT NULL REFERENCES shots(id) ON DELETE CASCADE,
  entity_id TEXT,
  action_note TEXT NOT NULL DEFAULT '',
  emotion_note TEXT NOT NULL DEFAULT '',
  created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP
))";

// The storyboards table as 068 made it: 071 adds the cutover state.
const schema::RecordTable& storyboardsBeforeCutover() {
  // Built on the first call and kept until the program ends, so the pointer that foundationTables
  // stores stays valid.
  static const schema::RecordTable table = [] {
    // A copy, so that the erase below leaves the shared declaration whole; migrate071 looks up
    // cutover_state in it.
    schema::RecordTable t = schema::StoryboardsTable();
    // With the column left in, 068 would create it on SQLite, and rolling back 071 would then drop
    // a column that was there before 071 ran.
    std::erase_if(t.columns, [](const schema::Column& c) { return c.name == "cutover_state"; });
    return t;
  }();
  return table;
}

// Referenced tables stand before the tables that point at them, in the same order as the CREATE
// list in migrate068. A new table belongs after everything it references.
const std::vector<const schema::RecordTable*>& foundationTables() {
  static const std::vector<const schema::RecordTable*> tables = {
      &schema::DirectingIntentsTable(),     &storyboardsBeforeCutover(),
      &schema::ShotsTable(),                &schema::StoryboardShotsTable(),
      &schema::ShotMediaTable(),            &schema::ShotEntityReferencesTable(),
      &schema::ShotPerformanceIntentsTable()};
  return tables;
}

// On SQLite the record declarations alone decide the shape of the tables. On PostgreSQL the texts
// above run first, because they hold the references and checks, and the sync then finds the tables
// in place. A table that already exists is skipped by IF NOT EXISTS, so a check added to a text
// later does not reach it.
Status migrate068(const db::Handle& db) {
  if (db.IsSqlite()) return schema::SyncAll(db, foundationTables());
  // The order matters: PostgreSQL refuses a reference to a table that does not exist yet, and
  // shots needs directing_intents while storyboard_shots needs both storyboards and shots. On an
  // error the sync is not tried.
  if (Status s = ExecAll(db, {kCreateDirectingIntents, kCreateStoryboards, kCreateShots,
                              kCreateStoryboardShots, kCreateShotMedia,
                              kCreateShotEntityReferences, kCreateShotPerformanceIntents});
      !s) {
    return s;
  }
  // The tables exist now with every column; the sync adds their declared indexes.
  return schema::SyncAll(db, foundationTables());
}

// Drops in the reverse of the creation order, since PostgreSQL refuses to drop a table that
// another one still references. IF EXISTS lets it run over a schema where some of the tables are
// already gone. The rows are lost with the tables.
Status rollback068(const db::Handle& db) {
  return ExecAll(db, {"DROP TABLE IF EXISTS shot_performance_intents",
                      "DROP TABLE IF EXISTS shot_entity_references",
                      "DROP TABLE IF EXISTS shot_media", "DROP TABLE IF EXISTS storyboard_shots",
                      "DROP TABLE IF EXISTS shots", "DROP TABLE IF EXISTS storyboards",
                      "DROP TABLE IF EXISTS directing_intents"});
}

}  // namespace

Migration Migration068() {
  return {"068_add_direct_shot_foundation", migrate068, rollback068};
}

}  // namespace dr::migrations::internal
