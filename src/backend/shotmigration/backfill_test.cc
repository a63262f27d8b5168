// The backfill over real rows on both engines: one fixture of legacy sequences that raises every
// reason code and exercises every role rule, checked as the report and the rows written.
#include "backend/shotmigration/backfill.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/testing/schema_dump.h"
#include "backend/shotmigration/testing/legacy_fixture.h"

namespace dr::shotmigration {
namespace {

namespace fx = testing;

// Runs the backfill over nine legacy sequences in three scenes, then checks its report in one test
// and the stored rows in the other. Both tests call insertFixture after SetUp has prepared the
// schema and before run, and build the expected ids with id functions instead of literals. Query
// results and the longer expected lists go through sorted, so the order in which an engine returns
// rows does not matter, whereas the report is compared by position. Where the engines word an
// error differently, the expectation branches on engine().
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Filling the tables is a step apart from SetUp, so a new test can run the backfill over an empty
// schema or over rows of its own.
class BackfillTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so without this check the
    // schema would be prepared for a test that is already skipped.
    if (IsSkipped()) return;
    ASSERT_TRUE(fx::PrepareShotSchema(db())) << fx::PrepareShotSchema(db()).error().message;
  }

  // Returns void because ASSERT_* needs a void function. seq-a raises no reason: its five
  // per-panel arrays have two entries each, so they agree on two panels. Panel 0 gives the
  // illustration a.png (its blank candidate is dropped) and two posters; panel 1 gives two clips,
  // a start frame and an end frame, so 3 + 4 = 7 media.
  void insertFixture() {
    // The scenes group the cases. In sc1 only seq-a sets a layout and only seq-b an art direction,
    // so their intent merges without conflict. In sc2, seq-d and seq-e disagree on both, and seq-f
    // has a blank project_id that leaves its ownership unresolved. In sc3, seq-g and seq-i fail
    // while seq-h, between them, must still migrate.
    ASSERT_TRUE(fx::InsertOwners(db(), {"sc1", "sc2", "sc3"}));
    // seq-b also refers to c1, but with the type "Character". The entity exists, so the
    // malformed_reference it raises comes from the capital letter: entity types match by exact
    // case.
    ASSERT_TRUE(fx::InsertEntity(db(), "characters", "c1"));
    // The row exists but is marked deleted, and seq-b's reference to it must still count as
    // dangling.
    ASSERT_TRUE(fx::InsertEntity(db(), "characters", "c2", /*deleted=*/true));
    ASSERT_TRUE(fx::InsertEntity(db(), "places", "pl1"));
    // Each file name gets an asset, so a.png resolves to m-a. missing.png is left out on purpose
    // to give seq-b its one unresolved medium. z.png must be here, or seq-g would not reach the
    // conflict between two approved clips.
    for (const char* name : {"a", "b", "c", "z", "x", "e", "s", "pa", "pb"}) {
      ASSERT_TRUE(fx::InsertMedia(db(), std::string(name) + ".png", std::string("m-") + name));
    }
// Each row names only what it sets; the rest keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    const std::vector<fx::LegacySequence> sequences = {
        {.id = "seq-a", .scene_id = "sc1", .name = "Alpha", .geo_layout_json = R"("Harbor")",
         .order = 1, .storyboard_urls = {"a.png", ""},
         .storyboard_image_urls_json = R"([["a.png", " "], []])",
         .storyboard_videos = {"", "b.png"},
         .storyboard_video_urls_json = R"([[], ["a.png", "b.png"]])",
         .panel_metadata_json =
             R"([{"shot_name":" Open ","acting":" smiles ","shot_order":1,"shot_references":[)"
             R"({"entity_type":"character","entity_id":"c1"},)"
             R"({"entity_type":"character","entity_id":"c1"},)"
             R"({"entity_type":"place","entity_id":"pl1"}],)"
             R"("clip_poster_urls":{"b":"pb.png","a":"pa.png"}},)"
             R"({"approved_clip_index":0,"start_frame_urls":["s.png"],)"
             R"("approved_start_frame_index":0,"end_frame_url":"e.png"}])"},
        {.id = "seq-b", .scene_id = "sc1", .name = "Beta", .art_direction = "noir ",
         .panel_metadata_json =
             R"([{"shot_references":[{"entity_type":"character","entity_id":"c2"},)"
             R"({"entity_type":"Character","entity_id":"c1"},)"
             R"({"entity_type":"character","entity_id":"  "}],)"
             R"("production_board_urls":["a.png","b.png","c.png"],)"
             R"("approved_production_board_index":1,"production_board_image_url":"c.png",)"
             R"("start_frame_urls":["missing.png"],"end_frame_urls":["x.png"],)"
             R"("end_frame_url":"e.png"}])"},
        {.id = "seq-c", .scene_id = "sc1", .name = "Gamma", .storyboard_urls = {"a.png", "a.png"},
         .panel_metadata_json = "[{},{},{}]"},
        {.id = "seq-d", .scene_id = "sc2", .name = "Delta", .art_direction = "warm",
         .geo_layout_json = R"("Dock")", .style_reference_url = "style.png", .order = 2,
         .thumbnail = "t.png", .duration = 12.5},
        {.id = "seq-e", .scene_id = "sc2", .name = "Epsilon", .art_direction = "cold",
         .geo_layout_json = R"("dock")"},
        {.id = "seq-f", .scene_id = "sc2", .project_id = "  ", .name = "Zeta"},
        {.id = "seq-g", .scene_id = "sc3", .name = "Two approved",
         .storyboard_videos = {"z.png"}, .storyboard_video_urls_json = R"([["a.png","b.png"]])",
         .panel_metadata_json = R"([{"approved_clip_index":1}])"},
        {.id = "seq-h", .scene_id = "sc3", .name = "Eta"},
        {.id = "seq-i", .scene_id = "sc3", .name = "Custom size",
         .panel_metadata_json = R"([{"shot_size":"custom"}])"},
    };
#pragma GCC diagnostic pop
    for (const auto& s : sequences) ASSERT_TRUE(fx::InsertSequence(db(), s)) << s.id;
  }

  // `json` names the selected columns that hold JSON documents and `arrays` those that hold lists.
  // A failed query is recorded with EXPECT, since ASSERT_* cannot be used in a function that
  // returns a value, and yields an empty list, which then fails the caller's comparison as well.
  std::vector<std::string> rows(const std::string& sql, const std::vector<std::string>& json = {},
                                const std::vector<std::string>& arrays = {}) {
    auto got = fx::TableRows(db(), sql, json, arrays);
    EXPECT_TRUE(got) << (got ? "" : got.error().message);
    return got ? sorted(*got) : std::vector<std::string>{};
  }

  // On an error the caller gets an empty Report, so checks on its contents fail too instead of
  // reading a missing value. The default options must write rows: the report test expects dry_run
  // to be false.
  Report run(Options options = {}) {
    auto report = RunBackfill(CancelToken::Background(), db(), options);
    EXPECT_TRUE(report) << (report ? "" : report.error().message);
    return report ? *report : Report{};
  }

  // The text expected for seq-g, compared in full. Its approved_clip_index of 1 picks b.png from
  // the candidates while its primary z.png is outside that list, and the two approvals collide in
  // one role. Candidates may share a role, as the two posters of seq-a's first panel do, so the
  // uniqueness concerns approved rows. SQLite names the columns and PostgreSQL the index.
  std::string twoApprovedError() const {
    return engine() == db::Engine::kSqlite
               ? "UNIQUE constraint failed: shot_media.shot_id, shot_media.role"
               : "ERROR: duplicate key value violates unique constraint "
                 "\"idx_shot_media_one_approved_per_role\" (SQLSTATE 23505)";
  }
};

// Builds an expected entry. The storyboard id follows from the sequence id, so even a failed
// sequence carries one, except when ownership was unresolved.
SequenceResult result(std::string seq, std::string scene, std::string status,
                      std::vector<std::string> reasons, Counters counters,
                      std::string error = "") {
  SequenceResult r;
  r.sequence_id = seq;
  r.scene_id = std::move(scene);
  // Reads `error` and `seq` here, so `error` may be moved from only further down and `seq` is
  // copied above.
  r.storyboard_id = error == "ownership_unresolved" ? "" : CanonicalStoryboardID(seq);
  r.status = std::move(status);
  r.reasons = std::move(reasons);
  r.counters = counters;
  r.error = std::move(error);
  return r;
}

Counters counters(std::int64_t shots, std::int64_t refs, std::int64_t perf, std::int64_t media,
                  std::int64_t unresolved) {
  // `media` fills two neighbouring fields: in this fixture both media counts agree for each
  // sequence. A case where they differ cannot be written with this helper.
  return {shots, refs, perf, media, media, unresolved};
}

// A failed sequence is expected with empty reasons and zero counters, so nothing it had gathered
// before the failure may leak into its entry or the totals.
TEST_P(BackfillTest, ReportOfTheFixture) {
  insertFixture();
  const Report report = run();
  // seq-a counts 3 references although only two rows are stored, because its repeated c1 is
  // counted as well. seq-b has 2 end frames and 3 boards, so 5 media. Its mismatch comes from
  // approved board index 1 (b.png) against the primary c.png, and its ambiguity from an
  // end_frame_url that is not in its list.
  const std::vector<SequenceResult> want = {
      result("seq-a", "sc1", "verified", {}, counters(2, 3, 1, 7, 0)),
      result("seq-b", "sc1", "needs_manual_review",
             {"dangling_reference", "malformed_reference", "unresolved_media",
              "approved_candidate_mismatch", "end_frame_ambiguity"},
             counters(1, 0, 0, 5, 1)),
      result("seq-c", "sc1", "needs_manual_review",
             {"array_length_mismatch", "approved_candidate_mismatch"}, counters(3, 0, 0, 2, 0)),
      result("seq-d", "sc2", "needs_manual_review", {"divergent_directing_intent"},
             counters(0, 0, 0, 0, 0)),
      result("seq-e", "sc2", "needs_manual_review", {"divergent_directing_intent"},
             counters(0, 0, 0, 0, 0)),
      result("seq-f", "sc2", "failed", {}, {}, "ownership_unresolved"),
      result("seq-g", "sc3", "failed", {}, {}, twoApprovedError()),
      result("seq-h", "sc3", "verified", {}, counters(0, 0, 0, 0, 0)),
      result("seq-i", "sc3", "failed", {}, {}, "(the check)"),
  };
  // Stops the test on a different length, since the loop indexes the report by the positions of
  // `want`.
  ASSERT_EQ(report.sequences.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // A copy, so that the error can be replaced below before the whole entry is compared.
    SequenceResult got = report.sequences[i];
    // seq-i sets shot_size to "custom" and gives nothing to go with it, which the table's check
    // rejects. The text is matched in part and then swapped for the placeholder used in `want`, so
    // the other fields are still compared exactly.
    if (got.sequence_id == "seq-i") {
      // The engines word a check failure differently; both name the size rule.
      EXPECT_NE(got.error.find(engine() == db::Engine::kSqlite ? "CHECK constraint failed"
                                                               : "chk_shots_shot_size_custom"),
                std::string::npos)
          << got.error;
      got.error = "(the check)";
    }
    // Entries must come in the order seq-a to seq-i. The legacy order value does not decide this:
    // seq-a has 1 and seq-b 0, yet seq-a comes first.
    EXPECT_EQ(got, want[i]) << want[i].sequence_id << ": " << got.status << " " << got.error;
  }
  EXPECT_FALSE(report.dry_run);
  EXPECT_EQ(report.sequences_scanned, 9);
  // Migrated covers the verified sequences and those needing review: 2 + 4 = 6, and with the 3
  // failed ones that makes the 9 scanned.
  EXPECT_EQ(report.sequences_migrated, 6);
  EXPECT_EQ(report.verified, 2);
  EXPECT_EQ(report.needs_manual_review, 4);
  EXPECT_EQ(report.failed, 3);
  // The sums over the migrated sequences: shots 2 + 1 + 3 = 6 and media 7 + 5 + 2 = 14.
  EXPECT_EQ(report.totals, counters(6, 3, 1, 14, 1));
  // Counts sequences per reason. approved_candidate_mismatch has 2, from seq-b and seq-c, and
  // divergent_directing_intent has 2 because both sides of the disagreement are flagged.
  EXPECT_EQ(report.reason_counts, (std::map<std::string, std::int64_t>{
                                      {"approved_candidate_mismatch", 2},
                                      {"array_length_mismatch", 1},
                                      {"dangling_reference", 1},
                                      {"divergent_directing_intent", 2},
                                      {"end_frame_ambiguity", 1},
                                      {"malformed_reference", 1},
                                      {"unresolved_media", 1}}));
}

// Failed sequences must leave nothing behind: seq-f, seq-g and seq-i appear in none of the
// expected lists, the audits included.
TEST_P(BackfillTest, RowsOfTheFixture) {
  insertFixture();
  run();
  const std::string sb_a = CanonicalStoryboardID("seq-a");
  const std::string sb_b = CanonicalStoryboardID("seq-b");
  const std::string sb_c = CanonicalStoryboardID("seq-c");
  // A shot id depends on the sequence id and the zero-based panel index alone, so the test can
  // name each row without reading it back.
  const std::string a0 = shotID("seq-a", 0), a1 = shotID("seq-a", 1), b0 = shotID("seq-b", 0);
  const std::string c0 = shotID("seq-c", 0), c1 = shotID("seq-c", 1), c2 = shotID("seq-c", 2);
  // Intent ids are keyed by scene, so all sequences of a scene share one row.
  const std::string di1 = directingIntentID("sc1"), di2 = directingIntentID("sc2"),
                    di3 = directingIntentID("sc3");

  // sc1 takes its location from seq-a and its style from seq-b, with "noir " trimmed. sc2 stays
  // blank because "warm" and "cold", like "Dock" and "dock", differ, and neither side may win. sc3
  // gets a row even though no sequence there has anything to put in it.
  EXPECT_EQ(rows("SELECT id, scene_id, project_id, user_id, location_note, style_note, beat_id, "
                 "objective, tone, default_performance_note FROM directing_intents"),
            sorted({di1 + " | sc1 | p1 | u1 | Harbor | noir | NULL |  |  | ",
                    di2 + " | sc2 | p1 | u1 |  |  | NULL |  |  | ",
                    di3 + " | sc3 | p1 | u1 |  |  | NULL |  |  | "}));

  // art_direction stays empty even for seq-d and seq-e, whose values did not reach the intent
  // either; their raw text is checked in the audit details below.
  EXPECT_EQ(rows("SELECT id, scene_id, name, status, art_direction, cutover_state FROM storyboards"),
            sorted({sb_a + " | sc1 | Alpha | draft |  | shadow",
                    sb_b + " | sc1 | Beta | draft |  | shadow",
                    sb_c + " | sc1 | Gamma | draft |  | shadow",
                    CanonicalStoryboardID("seq-d") + " | sc2 | Delta | draft |  | shadow",
                    CanonicalStoryboardID("seq-e") + " | sc2 | Epsilon | draft |  | shadow",
                    CanonicalStoryboardID("seq-h") + " | sc3 | Eta | draft |  | shadow"}));

  // seq-a's " Open " is stored trimmed, and a panel without a name gets an empty label rather than
  // NULL.
  EXPECT_EQ(rows("SELECT id, scene_id, directing_intent_id, label, status, continuity_mode, "
                 "semantic_version, duration, location_override, color_tone, tags FROM shots",
                 {}, {"color_tone", "tags"}),
            sorted({a0 + " | sc1 | " + di1 + " | Open | draft | independent | 1 | NULL | NULL | [] | []",
                    a1 + " | sc1 | " + di1 + " |  | draft | independent | 1 | NULL | NULL | [] | []",
                    b0 + " | sc1 | " + di1 + " |  | draft | independent | 1 | NULL | NULL | [] | []",
                    c0 + " | sc1 | " + di1 + " |  | draft | independent | 1 | NULL | NULL | [] | []",
                    c1 + " | sc1 | " + di1 + " |  | draft | independent | 1 | NULL | NULL | [] | []",
                    c2 + " | sc1 | " + di1 + " |  | draft | independent | 1 | NULL | NULL | [] | []"}));

  // Positions are (panel index + 1) * 1000, so panel 2 of seq-c stands at 3000.
  EXPECT_EQ(rows("SELECT storyboard_id, shot_id, position FROM storyboard_shots"),
            sorted({sb_a + " | " + a0 + " | 1000", sb_a + " | " + a1 + " | 2000",
                    sb_b + " | " + b0 + " | 1000", sb_c + " | " + c0 + " | 1000",
                    sb_c + " | " + c1 + " | 2000", sb_c + " | " + c2 + " | 3000"}));

  // The repeated reference to c1 maps to one row (the id of its first position).
  EXPECT_EQ(rows("SELECT id, shot_id, entity_type, entity_id FROM shot_entity_references"),
            sorted({shotEntityReferenceID("seq-a", 0, 0) + " | " + a0 + " | character | c1",
                    shotEntityReferenceID("seq-a", 0, 2) + " | " + a0 + " | place | pl1"}));

  // The acting text " smiles " is trimmed into action_note. Panels without acting text get no row,
  // and entity_id stays NULL although the panel refers to a character.
  EXPECT_EQ(rows("SELECT id, shot_id, entity_id, action_note, emotion_note "
                 "FROM shot_performance_intents"),
            sorted({shotPerformanceIntentID("seq-a", 0) + " | " + a0 + " | NULL | smiles | "}));

  // `slot` numbers the media of one panel across all roles and goes into the id, while `order`
  // starts again at 0 for each role. In seq-a's second panel the start frame therefore has slot 2
  // but order 0.
  const auto media = [](const std::string& seq, int panel, const std::string& shot,
                        const std::string& role, int slot, const std::string& asset,
                        const std::string& status, int order) {
    return shotMediaID(seq, panel, role, slot) + " | " + shot + " | " + asset + " | " + role +
           " | " + status + " | " + std::to_string(order) + " | {}";
  };
  EXPECT_EQ(
      rows("SELECT id, shot_id, media_asset_id, role, status, display_order, quality_review "
           "FROM shot_media",
           {"quality_review"}),
      sorted({
          // seq-a panel 0: the illustration primary is its first candidate; posters by key.
          media("seq-a", 0, a0, "illustration_candidate", 0, "m-a", "approved", 0),
          media("seq-a", 0, a0, "poster_frame", 1, "m-pa", "candidate", 0),
          media("seq-a", 0, a0, "poster_frame", 2, "m-pb", "candidate", 1),
          // seq-a panel 1: an approved clip index of 0 is absent, so the primary b wins; a
          // start frame index of 0 approves nothing; a lone end_frame_url is approved.
          media("seq-a", 1, a1, "clip_candidate", 0, "m-a", "candidate", 0),
          media("seq-a", 1, a1, "clip_candidate", 1, "m-b", "approved", 1),
          media("seq-a", 1, a1, "start_frame", 2, "m-s", "candidate", 0),
          media("seq-a", 1, a1, "end_frame", 3, "m-e", "approved", 0),
          // seq-b: the end frame outside its list is approved after it; the board's approved
          // index beats its primary.
          media("seq-b", 0, b0, "end_frame", 0, "m-x", "candidate", 0),
          media("seq-b", 0, b0, "end_frame", 1, "m-e", "approved", 1),
          media("seq-b", 0, b0, "production_board", 2, "m-a", "candidate", 0),
          media("seq-b", 0, b0, "production_board", 3, "m-b", "approved", 1),
          media("seq-b", 0, b0, "production_board", 4, "m-c", "candidate", 2),
          // seq-c: an illustration primary without candidates.
          media("seq-c", 0, c0, "illustration_candidate", 0, "m-a", "approved", 0),
          media("seq-c", 1, c1, "illustration_candidate", 0, "m-a", "approved", 0),
      }));

  // What seq-b's panel could not place in the tables is kept here: the dangling and malformed
  // references as they were written, blanks included, both end frame fields, and the URL without
  // an asset.
  EXPECT_EQ(rows("SELECT legacy_metadata FROM shots WHERE id = '" + b0 + "'", {"legacy_metadata"}),
            std::vector<std::string>{
                R"({"a2_migration":{"continuity":{"use_previous_shot_ending":false},)"
                R"("dangling_references":[{"entity_id":"c2","entity_type":"character"}],)"
                R"("end_frame":{"end_frame_url":"e.png","end_frame_urls":["x.png"]},)"
                R"("malformed_references":[{"entity_id":"c1","entity_type":"Character"},)"
                R"({"entity_id":"  ","entity_type":"character"}],)"
                R"("source":{"panel_index":0,"storyboard_sequence_id":"seq-b"},)"
                R"("unresolved_media":["missing.png"]}})"});

  // Project and user are fixed to p1 and u1, which the audited sequences share.
  const auto audit = [](const std::string& seq, const std::string& scene, const std::string& di,
                        const std::string& status, const std::string& reasons, int shots,
                        int media, const std::string& details) {
    return migrationAuditID(seq) + " | " + seq + " | " + scene + " | p1 | u1 | " +
           CanonicalStoryboardID(seq) + " | " + di + " | " + status + " | " + reasons + " | " +
           std::to_string(shots) + " | " + std::to_string(media) + " | " + details;
  };
  // Details hold only what found no other home. seq-d and seq-e keep their raw layout and art
  // direction, while seq-a and seq-b, whose values went into the intent, list just name and order.
  // seq-c records the length of each array, and its panel_count of 3 is the longest of them.
  EXPECT_EQ(
      rows("SELECT id, source_sequence_id, scene_id, project_id, user_id, storyboard_id, "
           "directing_intent_id, status, reasons, shots_created, media_associations_made, details "
           "FROM shot_migration_audits",
           {"details"}, {"reasons"}),
      sorted({
          audit("seq-a", "sc1", di1, "verified", "[]", 2, 7,
                R"({"panel_count":2,"sequence_legacy_metadata":{"name":"Alpha","order":1},)"
                R"("source_sequence_id":"seq-a"})"),
          audit("seq-b", "sc1", di1, "needs_manual_review",
                "[dangling_reference,malformed_reference,unresolved_media,"
                "approved_candidate_mismatch,end_frame_ambiguity]",
                1, 5,
                R"({"panel_count":1,"sequence_legacy_metadata":{"name":"Beta","order":0},)"
                R"("source_sequence_id":"seq-b"})"),
          audit("seq-c", "sc1", di1, "needs_manual_review",
                "[array_length_mismatch,approved_candidate_mismatch]", 3, 2,
                R"({"panel_count":3,"sequence_legacy_metadata":{"array_length_mismatch":)"
                R"({"panel_metadata":3,"storyboard_image_urls":0,"storyboard_urls":2,)"
                R"("storyboard_video_urls":0,"storyboard_videos":0},"name":"Gamma","order":0},)"
                R"("source_sequence_id":"seq-c"})"),
          audit("seq-d", "sc2", di2, "needs_manual_review", "[divergent_directing_intent]", 0, 0,
                R"({"panel_count":0,"sequence_legacy_metadata":{"art_direction_raw":"warm",)"
                R"("duration":12.5,"geo_layout_raw":"Dock","name":"Delta","order":2,)"
                R"("style_reference_url":"style.png","thumbnail":"t.png"},)"
                R"("source_sequence_id":"seq-d"})"),
          audit("seq-e", "sc2", di2, "needs_manual_review", "[divergent_directing_intent]", 0, 0,
                R"({"panel_count":0,"sequence_legacy_metadata":{"art_direction_raw":"cold",)"
                R"("geo_layout_raw":"dock","name":"Epsilon","order":0},)"
                R"("source_sequence_id":"seq-e"})"),
          audit("seq-h", "sc3", di3, "verified", "[]", 0, 0,
                R"({"panel_count":0,"sequence_legacy_metadata":{"name":"Eta","order":0},)"
                R"("source_sequence_id":"seq-h"})"),
      }));

  // The legacy rows stay as they were.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM storyboard_sequences WHERE deleted_at IS NULL"),
            std::vector<std::string>{"9"});
}

// TEST_P bodies run only for the parameters they are instantiated with; this line supplies the
// engines.
DR_INSTANTIATE_ENGINE_TESTS(BackfillTest);

}  // namespace
}  // namespace dr::shotmigration
