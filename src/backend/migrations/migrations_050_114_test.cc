// Migrations 050 to 114 of this group on both engines: idempotence and rollback of every body,
// the immutable evidence tables, the one-per rules, the memory vector fallback, the pricing
// catalogue dedupe and the admission seed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/catalog.h"
#include "backend/migrations/memory_vectors.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/testing/apply.h"
#include "backend/migrations/testing/schema_dump.h"
#include "base/strings.h"

namespace dr::migrations {
namespace {

using ::testing::HasSubstr;

// Tells the migrations checked here from those that are merely applied on the way. IDs start with
// three digits, so comparing text orders them by number: "050_create_memory_tables" is not below
// "050", and "114_admission" is below "115". The exceptions are whole IDs because a number alone
// can be ambiguous: 100 occurs twice.
bool ownedHere(std::string_view id) {
  static const std::set<std::string_view> kOthers = {
      "063_scene_script_revisions",
      "068_add_direct_shot_foundation",
      "069_add_shot_migration_audit",
      "070_add_shot_approved_take_constraints",
      "071_add_cutover_state_and_generation_preferences",
      "073_add_scene_script_block_identity",
      "074_add_narrative_anchors_and_shot_coverage",
      "075_add_generation_evidence",
      "087_retire_legacy_storyboard_sequences",
      "089_book_versions",
      "091_book_design",
      "092_book_pages"};
  return id >= "050" && id < "115" && !kOthers.contains(id);
}

// The pointers refer to elements of the registry, which is filled once and not changed afterwards,
// so they stay valid.
std::vector<const Migration*> ownMigrations() {
  std::vector<const Migration*> out;
  for (const Migration& m : Registry()) {
    if (ownedHere(m.ID)) out.push_back(&m);
  }
  return out;
}

// An unknown ID is recorded as a failure and yields an empty record, static so that the returned
// reference outlives the call. Its operations are empty, and calling an empty std::function throws
// std::bad_function_call.
const Migration& byId(std::string_view id) {
  for (const Migration& m : Registry()) {
    if (m.ID == id) return m;
  }
  ADD_FAILURE() << "no migration " << id;
  static const Migration kNone{};
  return kNone;
}

// Adds no SetUp of its own, so a case starts without the schema and picks its state: walk or
// applyAll for everything up to 114, ApplyRegistryBefore for the state ahead of one migration, or
// nothing when a body creates what it needs.
class Migrations050To114Test : public db::testing::EngineTest {
 protected:
  void prepare() {
    Status st = testing::SyncBaseSchema(db());
    ASSERT_TRUE(st) << st.error().message;
  }
  // `check` for each body of this group, after every earlier entry of 023 to 114 (other groups'
  // included) has been applied.
  void walk(const std::function<void(const Migration&)>& check) {
    prepare();
    for (const Migration& m : Registry()) {
      if (m.ID < "023") break;  // 001 to 022 come last and are not needed here
      // For a migration of this group only `check` runs, so it has to leave the migration applied;
      // later entries may build on it.
      if (ownedHere(m.ID)) {
        SCOPED_TRACE(m.ID);
        check(m);
        // A fatal assertion inside `check` returns from the callback only. Without this test the
        // walk would go on over a half-migrated schema and bury the first failure under others.
        if (::testing::Test::HasFatalFailure()) return;
        continue;
      }
      Status st = m.Migrate(db());
      ASSERT_TRUE(st) << m.ID << ": " << st.error().message;
    }
  }
  // Everything of 023 to 114 that is built.
  void applyAll() {
    // Uses walk with a check that does nothing but migrate, so both kinds of entries end up
    // applied in registration order.
    walk([this](const Migration& m) {
      Status st = m.Migrate(db());
      ASSERT_TRUE(st) << st.error().message;
    });
  }
  // The owner rows of a shot: user, project, scene and directing intent.
  void addShotOwners() {
    exec("INSERT INTO users (id) VALUES ('u1')");
    exec("INSERT INTO projects (id, user_id) VALUES ('p1', 'u1')");
    exec("INSERT INTO scenes (id, project_id, user_id) VALUES ('sc1', 'p1', 'u1')");
    exec(
        "INSERT INTO directing_intents (id, scene_id, project_id, user_id) "
        "VALUES ('di1', 'sc1', 'p1', 'u1')");
  }
  // INSERT of shot `id` with the given further columns and values (", a, b" / ", 1, 2").
  static std::string shotInsert(const std::string& id, const std::string& columns = "",
                                const std::string& values = "") {
    // Columns and values are appended with their leading commas. For example, shotInsert("s", ",
    // semantic_version", ", 0") names semantic_version as the sixth column and gives it 0.
    return "INSERT INTO shots (id, scene_id, project_id, user_id, directing_intent_id" + columns +
           ") VALUES ('" + id + "', 'sc1', 'p1', 'u1', 'di1'" + values + ")";
  }

  // The parent rows that the rows of the cases below reference.
  void addParentRows() {
    // The composition belongs to project p0 on purpose: the rule of one main composition per
    // project is tested on p1, where this row would already take the place. The two proposals
    // share the id p1 but live in different tables.
    exec("INSERT INTO compositions (id, user_id, project_id) VALUES ('c1', 'u', 'p0')");
    exec(
        "INSERT INTO composition_proposals (id, composition_id, user_id) VALUES ('p1', 'c1', 'u')");
    exec(
        "INSERT INTO sequence_plan_proposals (id, user_id, project_id, storyboard_id) "
        "VALUES ('p1', 'u', 'p0', 'sb')");
  }
  std::string dump() {
    auto text = testing::DumpSchema(db());
    EXPECT_TRUE(text) << text.error().message;
    return text ? *text : "";
  }
  void exec(const std::string& sql) {
    auto done = db().Exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }
  // The query must name its result n. A failed query, no row or a NULL gives -1, which no row
  // count can equal. It also serves to read a single number, as with free_limit below.
  std::int64_t count(const std::string& sql) {
    auto rows = db().Query(sql);
    EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().message);
    return rows && !rows->empty() ? rows->Int(0, "n").value_or(-1) : -1;
  }
  // Looks for the message as a part of the error, because the engines put their own words around
  // the text of a trigger or constraint.
  void expectRefused(const std::string& sql, std::string_view message) {
    auto done = db().Exec(sql);
    ASSERT_FALSE(done) << sql << " was accepted";
    EXPECT_THAT(done.error().message, HasSubstr(std::string(message))) << sql;
  }
};

// Migrations that only create tables, indexes and triggers: their rollback restores the schema
// exactly as it was before they ran.
const std::set<std::string_view> kRollbackRestoresBefore = {
    "050_create_memory_tables",
    "051_create_reasoning_tables",
    "054_create_production_runs",
    "057_versioned_production_plans",
    "059_production_review_lineage",
    "060_chapter_script_revisions",
    "061_chapter_layout_revisions",
    "062_chapter_script_drafts",
    "064_chapter_layout_templates",
    "065_temp_uploads",
    "066_production_tasks_reconcile_index",
    "079_add_sequence_plan_proposals",
    "080_add_sequence_plan_removed_shots",
    "082_add_semantic_composition",
    "083_add_composition_relations_and_temporal_bindings",
    "085_add_composition_proposals",
    "086_add_factory_composition_convergence",
    "090_cut_edit_plans",
    "093_chapter_sequence_templates",
    "094_chapter_bubble_styles",
    "095_character_rig_jobs",
    "096_generated_media_deliveries",
    "098_allow_shot_history_cascade",
    "100_keyframe_sheets"};

// Takes every body of the group through up, up, down, up, down, up. It ends applied, as the walk
// requires for the entries that follow.
TEST_P(Migrations050To114Test, EveryBodyIsIdempotentAndRollsBack) {
  walk([this](const Migration& m) {
    const bool restores = kRollbackRestoresBefore.contains(m.ID);
    // The dump from before the first run is needed only where the rollback has to restore it
    // exactly.
    const std::string before = restores ? dump() : "";
    Status st = m.Migrate(db());
    ASSERT_TRUE(st) << st.error().message;
    const std::string once = dump();
    ASSERT_TRUE(m.Migrate(db()));
    EXPECT_EQ(dump(), once) << "a second run changed the schema";
    // Without a rollback the check ends here, with the migration applied; this returns from the
    // callback, not from the walk.
    if (!m.Rollback) return;
    ASSERT_TRUE(m.Rollback(db()));
    const std::string rolled = dump();
    // Other bodies add columns that the base schema may already hold, and their rollback takes
    // those away too. For them the state after the first rollback is the reference, not the one
    // before the first run.
    if (restores) {
      EXPECT_EQ(rolled, before);
    }
    ASSERT_TRUE(m.Migrate(db()));
    ASSERT_TRUE(m.Rollback(db()));
    EXPECT_EQ(dump(), rolled) << "up then down did not restore the rolled-back schema";
    ASSERT_TRUE(m.Migrate(db()));
  });
}

// Compares the plain list of IDs with the registry of bodies, so it needs no database.
TEST(Migrations050To114, EveryOwnedIdHasABodyAndOnlyTheMarkedOnesLackARollback) {
  std::size_t owned = 0;
  for (std::string_view id : RegistrationOrder()) owned += ownedHere(id) ? 1 : 0;
  EXPECT_EQ(ownMigrations().size(), owned);
  // The numbers 050 to 114 are 65, and 100 is used twice, which makes 66 IDs; less the 12
  // exceptions of ownedHere that leaves 54. A new migration in the range changes this count.
  EXPECT_EQ(owned, 54u);
  const std::set<std::string_view> kNoRollback = {"077_add_generation_realization",
                                                  "078_add_shot_generation_duration",
                                                  "097_add_shot_generation_audio",
                                                  "099_add_shot_audio_prompt",
                                                  "100_add_take_quality_review",
                                                  "103_radiz_stage_jobs",
                                                  "104_clip_batch_reservations",
                                                  "105_stage_camera_setups",
                                                  "106_social_publish_attempts",
                                                  "107_agent_task_outcome",
                                                  "108_shot_generation_tier",
                                                  "109_cut_export_worker_lease",
                                                  "110_vidavo_scene",
                                                  "111_agent_chat_management",
                                                  "112_cut_export_profile",
                                                  "113_gallery_paging",
                                                  "114_admission"};
  for (const Migration* m : ownMigrations()) {
    // Checks both directions: a listed migration that has a rollback fails as much as an unlisted
    // one without.
    EXPECT_EQ(static_cast<bool>(m->Rollback), !kNoRollback.contains(m->ID)) << m->ID;
  }
}

// One table whose rows may not be changed: a valid insert, an update that must be refused, and a
// text the refusal must contain.
struct EvidenceCase {
  const char* table;
  const char* insert;
  const char* update;
  const char* message;
  // True where a direct delete is refused with the same message; false where only updates are.
  bool deletes_refused;
};

const EvidenceCase kEvidence[] = {
    {"shot_semantic_events",
     "INSERT INTO shot_semantic_events (id, shot_id, semantic_version, event_type) "
     "VALUES ('e1', 's1', 1, 'created')",
     "UPDATE shot_semantic_events SET event_type = 'edited'", "shot_semantic_events are immutable",
     true},
    {"composition_checkpoints",
     "INSERT INTO composition_checkpoints (id, composition_id, sequence, snapshot_hash) "
     "VALUES ('k1', 'c1', 1, 'h')",
     "UPDATE composition_checkpoints SET reason = 'x'", "composition checkpoints are immutable",
     false},
    {"render_documents",
     "INSERT INTO render_documents (id, composition_id, document_hash) VALUES ('d1', 'c1', 'h')",
     "UPDATE render_documents SET schema_version = 2", "render documents are immutable", false},
    {"render_compile_records",
     "INSERT INTO render_compile_records (id, render_document_id, composition_id) "
     "VALUES ('r1', 'd1', 'c1')",
     "UPDATE render_compile_records SET status = 'failed'", "render compile records are immutable",
     false},
    {"composition_proposal_revisions",
     "INSERT INTO composition_proposal_revisions (id, proposal_id, revision_number) "
     "VALUES ('v1', 'p1', 1)",
     "UPDATE composition_proposal_revisions SET rationale = 'x'",
     "composition proposal revisions are immutable", false},
    {"final_cut_provenance",
     "INSERT INTO final_cut_provenance (id, final_cut_id, cut_id) VALUES ('f1', 'fc1', 'cut1')",
     "UPDATE final_cut_provenance SET snapshot_hash = 'x'",
     "final_cut_provenance rows are immutable: the lineage of an export never changes", false},
};

// The parent rows and the shot s1 come first because the evidence rows refer to them by id.
TEST_P(Migrations050To114Test, EvidenceRowsCannotChange) {
  applyAll();
  addParentRows();
  addShotOwners();
  exec(shotInsert("s1"));
  for (const EvidenceCase& c : kEvidence) {
    SCOPED_TRACE(c.table);
    // The row has to exist before the update: a trigger that fires per row would not fire on an
    // empty table, and the update would succeed without touching anything.
    exec(c.insert);
    expectRefused(c.update, c.message);
    const std::string remove = std::string("DELETE FROM ") + c.table;
    // The delete has no WHERE, yet it meets just the row inserted above, since each case has its
    // own table.
    if (c.deletes_refused) {
      expectRefused(remove, c.message);
    } else {
      exec(remove);
    }
  }
}

// The two engines differ here, and the case pins both sides: the same update is refused on
// PostgreSQL and goes through on SQLite.
TEST_P(Migrations050To114Test, SequencePlanRevisionsAreImmutableOnPostgres) {
  applyAll();
  addParentRows();
  exec(
      "INSERT INTO sequence_plan_proposal_revisions (id, proposal_id, revision_number) "
      "VALUES ('v1', 'p1', 1)");
  const std::string update = "UPDATE sequence_plan_proposal_revisions SET rationale = 'x'";
  if (db().IsPostgres()) {
    expectRefused(update, "sequence plan proposal revisions are immutable");
  } else {
    exec(update);
  }
}

// Follows one binding through its life: editable while active, frozen after it has been
// superseded.
TEST_P(Migrations050To114Test, TemporalBindingsFreezeOnceSuperseded) {
  applyAll();
  exec(
      "INSERT INTO temporal_bindings (id, composition_id, source_node_id, anchor_type, "
      "anchor_id) VALUES ('b1', 'c1', 'n1', 'beat', 'a1')");
  exec("UPDATE temporal_bindings SET offset_ms = 40 WHERE id = 'b1'");
  // The change to superseded is itself still allowed, because the row is active when the update
  // starts. Only updates after it are refused.
  exec("UPDATE temporal_bindings SET status = 'superseded', superseded_by = 'b2' WHERE id = 'b1'");
  expectRefused("UPDATE temporal_bindings SET offset_ms = 80 WHERE id = 'b1'",
                "temporal bindings are immutable evidence");
  // The anchor is free again for a new active binding.
  exec(
      "INSERT INTO temporal_bindings (id, composition_id, source_node_id, anchor_type, "
      "anchor_id) VALUES ('b2', 'c1', 'n1', 'beat', 'a1')");
}

// Two shots with one event each separate the two ways an event could vanish: by a direct delete,
// which is refused, and along with its shot, which is allowed.
TEST_P(Migrations050To114Test, ShotHistoryGoesWithItsShotOnly) {
  applyAll();
  addShotOwners();
  exec(shotInsert("s1"));
  exec(shotInsert("s2"));
  exec(
      "INSERT INTO shot_semantic_events (id, shot_id, semantic_version, event_type) "
      "VALUES ('e1', 's1', 1, 'created')");
  exec(
      "INSERT INTO shot_semantic_events (id, shot_id, semantic_version, event_type) "
      "VALUES ('e2', 's2', 1, 'created')");
  // The shot s1 still exists here, so this is a direct change to the history and not a part of
  // removing the shot.
  expectRefused("DELETE FROM shot_semantic_events WHERE id = 'e1'",
                "shot_semantic_events are immutable");
  expectRefused("UPDATE shot_semantic_events SET event_type = 'x' WHERE id = 'e1'",
                "shot_semantic_events are immutable");
  exec("DELETE FROM shots WHERE id = 's1'");
  // The event e1 went with its shot; the one left is e2, whose shot s2 was not touched.
  EXPECT_EQ(count("SELECT count(*) AS n FROM shot_semantic_events"), 1);

  // Before 098 the history kept its shot alive.
  ASSERT_TRUE(byId("098_allow_shot_history_cascade").Rollback(db()));
  // With 098 rolled back, the delete that reaches the events of s2 is refused, and that makes the
  // delete of the shot fail as a whole. The next check confirms that s2 is still there.
  expectRefused("DELETE FROM shots WHERE id = 's2'", "shot_semantic_events are immutable");
  EXPECT_EQ(count("SELECT count(*) AS n FROM shots WHERE id = 's2'"), 1);
}

// A uniqueness rule told in three inserts. They run in order on the same database, and the first
// row stays in place for the other two.
struct OnePerCase {
  const char* rule;
  const char* first;
  const char* second;   // refused while the first row stands
  const char* allowed;  // a row the rule does not cover
};

// The first two rows of a case differ in their id, so the refusal cannot come from the primary
// key. The allowed row changes just what the rule depends on: another kind, status, user, chapter
// or revision number. A proposal without a production run is not limited either: q3 stands next to
// the parent row p1, which has no run.
const OnePerCase kOnePer[] = {
    {"one main composition per project",
     "INSERT INTO compositions (id, user_id, project_id) VALUES ('m1', 'u', 'p1')",
     "INSERT INTO compositions (id, user_id, project_id) VALUES ('m2', 'u', 'p1')",
     "INSERT INTO compositions (id, user_id, project_id, kind) VALUES ('m3', 'u', 'p1', "
     "'alternate')"},
    {"one active binding per source and anchor",
     "INSERT INTO temporal_bindings (id, composition_id, source_node_id, anchor_type, anchor_id) "
     "VALUES ('b1', 'c', 'n1', 'beat', 'a1')",
     "INSERT INTO temporal_bindings (id, composition_id, source_node_id, anchor_type, anchor_id) "
     "VALUES ('b2', 'c', 'n1', 'beat', 'a1')",
     "INSERT INTO temporal_bindings (id, composition_id, source_node_id, anchor_type, anchor_id, "
     "status) VALUES ('b3', 'c', 'n1', 'beat', 'a1', 'superseded')"},
    {"one composition proposal per production run",
     "INSERT INTO composition_proposals (id, composition_id, user_id, production_run_id) "
     "VALUES ('q1', 'c1', 'u', 'run1')",
     "INSERT INTO composition_proposals (id, composition_id, user_id, production_run_id) "
     "VALUES ('q2', 'c1', 'u', 'run1')",
     "INSERT INTO composition_proposals (id, composition_id, user_id) VALUES ('q3', 'c1', 'u')"},
    {"ledger entries unique per user and idempotency key",
     "INSERT INTO production_cost_ledgers (id, user_id, idempotency_key) VALUES ('l1', 'u', 'k')",
     "INSERT INTO production_cost_ledgers (id, user_id, idempotency_key) VALUES ('l2', 'u', 'k')",
     "INSERT INTO production_cost_ledgers (id, user_id, idempotency_key) VALUES ('l3', 'v', 'k')"},
    {"chapter script revisions unique per chapter and revision",
     "INSERT INTO chapter_script_revisions (id, chapter_id, project_id, user_id, revision) "
     "VALUES ('r1', 'ch', 'p', 'u', 1)",
     "INSERT INTO chapter_script_revisions (id, chapter_id, project_id, user_id, revision) "
     "VALUES ('r2', 'ch', 'p', 'u', 1)",
     "INSERT INTO chapter_script_revisions (id, chapter_id, project_id, user_id, revision) "
     "VALUES ('r3', 'ch', 'p', 'u', 2)"},
    {"one script draft per chapter",
     "INSERT INTO chapter_script_drafts (id, chapter_id, project_id, user_id) "
     "VALUES ('d1', 'ch', 'p', 'u')",
     "INSERT INTO chapter_script_drafts (id, chapter_id, project_id, user_id) "
     "VALUES ('d2', 'ch', 'p', 'u')",
     "INSERT INTO chapter_script_drafts (id, chapter_id, project_id, user_id) "
     "VALUES ('d3', 'ch2', 'p', 'u')"},
    {"sequence plan revisions unique per proposal and number",
     "INSERT INTO sequence_plan_proposal_revisions (id, proposal_id, revision_number) "
     "VALUES ('v1', 'p1', 1)",
     "INSERT INTO sequence_plan_proposal_revisions (id, proposal_id, revision_number) "
     "VALUES ('v2', 'p1', 1)",
     "INSERT INTO sequence_plan_proposal_revisions (id, proposal_id, revision_number) "
     "VALUES ('v3', 'p1', 2)"},
};

TEST_P(Migrations050To114Test, OnePerRulesRefuseASecondRow) {
  applyAll();
  addParentRows();
  for (const OnePerCase& c : kOnePer) {
    SCOPED_TRACE(c.rule);
    exec(c.first);
    auto second = db().Exec(c.second);
    ASSERT_FALSE(second);
    // Tests the kind of error and not its text, since SQLite and PostgreSQL word a unique
    // violation differently.
    EXPECT_TRUE(Is(second.error(), db::kUniqueViolation)) << second.error().message;
    // Shows that the rule is no wider than intended: this row is accepted while the first one
    // still stands.
    exec(c.allowed);
  }
}

TEST_P(Migrations050To114Test, MemoryEmbeddingsHold1536Values) {
  // Stops right before 050, so that the output captured below comes from that migration alone.
  Status ready = testing::ApplyRegistryBefore(db(), "050_create_memory_tables");
  ASSERT_TRUE(ready) << ready.error().message;
  ::testing::internal::CaptureStderr();
  Status st = byId("050_create_memory_tables").Migrate(db());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st) << st.error().message;
  // Only a PostgreSQL server is asked; SQLite counts as having no extension.
  auto available = db().IsPostgres() ? VectorExtensionAvailable(db()) : false;
  ASSERT_TRUE(available);
  // The silence and the length check below belong to the fallback form, so a server with the
  // extension ends the case here.
  if (*available) GTEST_SKIP() << "the server has the vector extension";
  EXPECT_EQ(log, "") << "the fallback is taken silently";
  if (db().IsSqlite()) {
    // One byte is accepted: on SQLite the embedding is a blob whose length the table does not
    // check.
    exec(
        "INSERT INTO memory_embeddings (id, owner_type, owner_id, model, embedding) "
        "VALUES ('m1', 'knowledge_unit', 'k1', 'text-embedding-3-small', x'00')");
    return;
  }
  exec(
      "INSERT INTO memory_embeddings (id, owner_type, owner_id, model, embedding) "
      "VALUES ('m1', 'knowledge_unit', 'k1', 'm', array_fill(0.5::real, ARRAY[1536]))");
  // Three values instead of 1536. The type real[] itself takes arrays of different lengths, so
  // only the check constraint can refuse this one.
  auto short_vector = db().Exec(
      "INSERT INTO memory_embeddings (id, owner_type, owner_id, model, embedding) "
      "VALUES ('m2', 'knowledge_unit', 'k2', 'm', array_fill(0.5::real, ARRAY[3]))");
  ASSERT_FALSE(short_vector);
  EXPECT_THAT(short_vector.error().message, HasSubstr("check constraint"));
  // PostgreSQL names an array type after its element type with a leading underscore, so _float4
  // stands for real[].
  EXPECT_EQ(count("SELECT count(*) AS n FROM information_schema.columns WHERE "
                  "table_name = 'memory_embeddings' AND column_name = 'embedding' "
                  "AND udt_name = '_float4'"),
            1);
}

// Rows of one catalogue key: a deleted newer row loses to a live older one; among live rows the
// newest wins, by its update time or else its creation time; a key with a single row keeps it.
TEST_P(Migrations050To114Test, PricingCatalogKeepsOneRowPerKey) {
  const Migration& m067 = byId("067_pricing_catalog_dedupe_and_pk");
  ASSERT_TRUE(m067.Migrate(db())) << "no table: nothing to do";
  // The legacy shape: id is the primary key and catalog_key may repeat, which is what lets the
  // duplicates below in.
  exec(
      "CREATE TABLE pricing_catalog_entries (id TEXT PRIMARY KEY, catalog_key TEXT NOT NULL, "
      "price INTEGER NOT NULL, created_at TIMESTAMP, updated_at TIMESTAMP, "
      "deleted_at TIMESTAMP)");
  // A further index on the table, to show that it is still there after the migration has changed
  // the keys.
  exec("CREATE INDEX idx_pricing_catalog_entries_price ON pricing_catalog_entries (price)");
  // Key a: a2 is newer but deleted, so a1 stays. Key b: the times that count are 2 January, 5
  // January and, for b3 without an update time, its creation on 9 January, so b3 stays. Key c has
  // one row, c1.
  const char* rows[] = {
      "('a1', 'a', 1, '2026-01-01', '2026-01-01', NULL)",
      "('a2', 'a', 2, '2026-02-01', '2026-03-01', '2026-03-01')",
      "('b1', 'b', 3, '2026-01-01', '2026-01-02', NULL)",
      "('b2', 'b', 4, '2026-01-01', '2026-01-05', NULL)",
      "('b3', 'b', 5, '2026-01-09', NULL, NULL)",
      "('c1', 'c', 6, '2026-01-01', '2026-01-01', NULL)",
  };
  for (const char* row : rows) {
    exec(std::string("INSERT INTO pricing_catalog_entries (id, catalog_key, price, created_at, "
                     "updated_at, deleted_at) VALUES ") +
         row);
  }
  ASSERT_TRUE(m067.Migrate(db()));
  auto kept = db().Query("SELECT id FROM pricing_catalog_entries ORDER BY id");
  ASSERT_TRUE(kept);
  std::vector<std::string> ids;
  for (std::size_t r = 0; r < kept->size(); ++r) ids.push_back(*kept->Text(r, "id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"a1", "b3", "c1"}));
  EXPECT_TRUE(*IndexExists(db(), "idx_pricing_catalog_entries_price"));
  // A new id with the existing key a. The refusal shows that catalog_key is now unique, so
  // duplicates cannot come back.
  auto duplicate = db().Exec(
      "INSERT INTO pricing_catalog_entries (id, catalog_key, price) VALUES ('a9', 'a', 9)");
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(Is(duplicate.error(), db::kUniqueViolation)) << duplicate.error().message;
  const std::string once = dump();
  // The table now has its final form, and a further run must leave the schema alone.
  ASSERT_TRUE(m067.Migrate(db()));
  EXPECT_EQ(dump(), once);
}

// Runs 114 alone, without the entries before it, because the body creates the table it fills.
TEST_P(Migrations050To114Test, AdmissionSeedsCapacityOnce) {
  const Migration& m114 = byId("114_admission");
  ASSERT_TRUE(m114.Migrate(db()));
  auto rows = db().Query("SELECT id, free_limit, paid_limit FROM studio_capacity");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->Int(0, "id"), 1);
  EXPECT_EQ(rows->Int(0, "free_limit"), 1500);
  EXPECT_EQ(rows->Int(0, "paid_limit"), 350);
  // Stands for a limit that was changed after the first run. The second run must neither add a row
  // nor put the 1500 back.
  exec("UPDATE studio_capacity SET free_limit = 10");
  ASSERT_TRUE(m114.Migrate(db()));
  EXPECT_EQ(count("SELECT count(*) AS n FROM studio_capacity"), 1);
  EXPECT_EQ(count("SELECT free_limit AS n FROM studio_capacity"), 10);
  // The single-row rule ("CHECK constraint failed" / "violates check constraint").
  auto second =
      db().Exec("INSERT INTO studio_capacity (id, free_limit, paid_limit) VALUES (2, 1, 1)");
  ASSERT_FALSE(second);
  // Lower-cased first, because SQLite writes CHECK in capitals and PostgreSQL does not.
  EXPECT_THAT(AsciiLower(second.error().message), HasSubstr("check constraint"));
}

// Bodies without a rollback that add columns to base tables: on a fresh database the base
// declarations already hold their columns, so their effect shows on a legacy table that lacks
// them.
struct LegacyColumnsCase {
  const char* id;
  const char* table;
  std::vector<std::string_view> columns;
  const char* index;  // an index the body creates over them, or nullptr
  const char* row;    // a row the table holds before the body runs
};

TEST_P(Migrations050To114Test, ColumnBodiesBringLegacyTablesUpToDate) {
  const LegacyColumnsCase cases[] = {
      {"107_agent_task_outcome",
       "token_usages",
       {"agent_task_id", "task_outcome"},
       nullptr,
       "INSERT INTO token_usages (id, user_id) VALUES ('t', 'u')"},
      {"109_cut_export_worker_lease",
       "cut_export_jobs",
       {"worker_lease_token", "worker_lease_until"},
       nullptr,
       "INSERT INTO cut_export_jobs (id, cut_id, user_id) VALUES ('j', 'c', 'u')"},
      {"111_agent_chat_management",
       "agent_conversations",
       {"pinned_at", "archived_at", "deleted_at"},
       nullptr,
       "INSERT INTO agent_conversations (id, user_id) VALUES ('a', 'u')"},
      {"112_cut_export_profile",
       "cut_export_jobs",
       {"work_dir", "work_started_at", "profile", "profile_settings"},
       "idx_cut_export_jobs_completed_profile",
       "INSERT INTO cut_export_jobs (id, cut_id, user_id) VALUES ('j', 'c', 'u')"},
  };
  // Starts from the complete schema; the loop then takes away just the columns and the index that
  // the body under test has to bring back.
  applyAll();
  for (const LegacyColumnsCase& c : cases) {
    SCOPED_TRACE(c.id);
    // The index goes first, because SQLite refuses to drop a column that an index still uses.
    if (c.index != nullptr) exec(std::string("DROP INDEX ") + c.index);
    for (std::string_view column : c.columns) {
      exec(std::string("ALTER TABLE ") + c.table + " DROP COLUMN " + std::string(column));
    }
    // With a row present, the body must also cope with a table that holds data: a new NOT NULL
    // column without a default, for example, would fail here but not on an empty table.
    exec(c.row);
    ASSERT_TRUE(byId(c.id).Migrate(db()));
    for (std::string_view column : c.columns) {
      EXPECT_TRUE(*ColumnExists(db(), c.table, column)) << column;
    }
    if (c.index != nullptr) {
      EXPECT_TRUE(*IndexExists(db(), c.index));
    }
    const std::string once = dump();
    ASSERT_TRUE(byId(c.id).Migrate(db()));
    EXPECT_EQ(dump(), once);
    // Cases 109 and 112 both insert the id j into cut_export_jobs, so the row of the first must be
    // gone before the second.
    exec(std::string("DELETE FROM ") + c.table);
  }
}

// The rules of the intent columns 076 adds to shots hold on PostgreSQL; SQLite cannot add
// constraints to an existing table.
TEST_P(Migrations050To114Test, ShotIntentChecksHoldOnPostgres) {
  if (db().IsSqlite()) GTEST_SKIP() << "PostgreSQL only";
  applyAll();
  // From a shots table without the columns (068 may have created them already).
  const Migration& m076 = byId("076_add_canonical_cinematic_intent");
  // Down and up again makes 076 add the columns itself, together with their checks.
  ASSERT_TRUE(m076.Rollback(db()));
  ASSERT_TRUE(m076.Migrate(db()));
  addShotOwners();
  // Each pair breaks one rule: a custom size whose text is blank, a custom text beside a size that
  // is not custom, a version below 1, a directing field name that is not accepted, and a camera
  // intent that is a JSON array.
  const std::pair<const char*, const char*> refused[] = {
      {", shot_size, shot_size_custom", ", 'custom', '  '"},
      {", shot_size, shot_size_custom", ", 'wide', 'extra wide'"},
      {", semantic_version", ", 0"},
      {", normalized_directing_fields", ", ARRAY['sound']"},
      {", camera_intent", ", '[]'"},
  };
  int n = 0;
  for (const auto& [columns, values] : refused) {
    // The ids run from bad1 to bad5. The error must mention a check constraint, so a refusal for
    // another reason, such as a missing column, does not count.
    expectRefused(shotInsert("bad" + std::to_string(++n), columns, values), "check constraint");
  }
  // The counterpart that passes: a custom size with a text, two accepted field names and a lens
  // intent that is a JSON object.
  exec(shotInsert("ok", ", shot_size, shot_size_custom, normalized_directing_fields, lens_intent",
                  ", 'custom', 'extreme', ARRAY['lens', 'temporal'], '{\"focal_mm\": 35}'"));
}

// Runs the TEST_P cases above on the engines; the plain TEST cases need no instantiation.
DR_INSTANTIATE_ENGINE_TESTS(Migrations050To114Test);

// Checks only the generated SQL text and needs no server, so the form with the extension is
// covered even where no server offers it.
TEST(MemoryVectorsTest, RealPathUsesTheExtension) {
  const EmbeddingColumn column = EmbeddingColumnFor(true);
  EXPECT_EQ(column.type, "vector(1536)");
  EXPECT_EQ(column.constraints, "NOT NULL");
  // The extension has to come before the table, because the column type vector does not exist
  // until it is created.
  EXPECT_EQ(column.before, std::vector<std::string>{"CREATE EXTENSION IF NOT EXISTS vector"});
  ASSERT_EQ(column.after.size(), 1u);
  // The index, in contrast, needs the finished table and therefore belongs to the statements after
  // it.
  EXPECT_THAT(column.after[0], HasSubstr("USING hnsw (embedding vector_cosine_ops)"));

  const EmbeddingColumn fallback = EmbeddingColumnFor(false);
  EXPECT_EQ(fallback.type, "REAL[]");
  // The type REAL[] carries no length, so the constraint has to state the 1536 that vector(1536)
  // has in its type.
  EXPECT_THAT(fallback.constraints, HasSubstr("array_length(embedding, 1) = 1536"));
  // Without the extension there is nothing to create beforehand and no vector index to add
  // afterwards.
  EXPECT_TRUE(fallback.before.empty());
  EXPECT_TRUE(fallback.after.empty());
}

}  // namespace
}  // namespace dr::migrations
