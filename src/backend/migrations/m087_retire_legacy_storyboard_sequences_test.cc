/*
 * Checks, on each instantiated database engine, what retiring legacy storyboard sequences leaves
 * behind. The fixture migrates a database up to just before 087 and seeds a scene and a media
 * asset; the tests then insert legacy sequences, run the retirement directly or through the
 * runner, and compare table contents as sorted text rows. Storyboard, shot and audit IDs are
 * derived from the sequence ID, so expected rows can be computed rather than looked up. Triggers
 * and pre-made canonical storyboards have to be in place before the retirement runs, since they
 * steer its outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/internal/shot_migrations.h"
#include "backend/migrations/runner.h"
#include "backend/migrations/testing/apply.h"
#include "backend/shotmigration/backfill.h"
#include "backend/shotmigration/ids.h"
#include "backend/shotmigration/testing/legacy_fixture.h"

namespace dr::migrations {
namespace {

namespace fx = shotmigration::testing;
using shotmigration::CanonicalStoryboardID;
using shotmigration::migrationAuditID;
using shotmigration::shotID;

// Serves both as the point where SetUp stops applying migrations and as the key looked up in the
// registry, so it must equal the registered ID exactly.
constexpr std::string_view kRetire = "087_retire_legacy_storyboard_sequences";

class RetireLegacySequencesTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip raised in the base SetUp returns only from that function. Without this check the body
    // would go on to use the database of a skipped engine.
    if (IsSkipped()) return;
    auto st = testing::ApplyRegistryBefore(db(), kRetire);
    ASSERT_TRUE(st) << st.error().message;
    ASSERT_TRUE(fx::InsertOwners(db(), {"sc1"}));
    // Only a.png resolves to a media asset at the start. A panel that names another file, such as
    // lost.png, therefore ends up with unresolved media.
    ASSERT_TRUE(fx::InsertMedia(db(), "a.png", "m-a"));
  }

  // The name repeats the ID and the art direction is "art of <id>", so an expected row shows which
  // sequence a value came from. Passing a blank project makes the sequence ownerless.
  void insert(const std::string& id, const std::string& created_at, const std::string& panels,
              const std::string& project = "p1") {
    fx::LegacySequence s;
    s.id = id;
    s.scene_id = "sc1";
    s.project_id = project;
    s.name = id;
    s.art_direction = "art of " + id;
    s.panel_metadata_json = panels;
    s.created_at = created_at;
    ASSERT_TRUE(fx::InsertSequence(db(), s)) << id;
  }

  // Puts a finished storyboard under the ID derived from the sequence. Its name 'kept' and art
  // direction 'old' differ from what insert() writes, which lets the tests see which of the two
  // fields the retirement overwrites.
  void insertCanonicalStoryboard(const std::string& sequence_id) {
    ASSERT_TRUE(db().Exec(
        "INSERT INTO storyboards (id, scene_id, project_id, user_id, name, art_direction, "
        "cutover_state) VALUES (?, 'sc1', 'p1', 'u1', 'kept', 'old', 'canonical')",
        {CanonicalStoryboardID(sequence_id)}));
  }

  // Deletes the membership of the second panel of `sequence_id` as soon as it is written (as a
  // manual edit would).
  void dropSecondMembership(const std::string& sequence_id) {
    // Panels get positions in steps of 1000, so 2000 is the second one. The storyboard ID is
    // spliced into the text because a trigger definition cannot take bound parameters.
    const std::string when =
        "NEW.position = 2000 AND NEW.storyboard_id = '" + CanonicalStoryboardID(sequence_id) + "'";
    // SQLite holds the trigger body inline, while PostgreSQL needs a separate function that must
    // exist before the trigger that calls it.
    if (db().IsSqlite()) {
      ASSERT_TRUE(db().Exec("CREATE TRIGGER drop_second AFTER INSERT ON storyboard_shots WHEN " +
                            when + " BEGIN DELETE FROM storyboard_shots WHERE shot_id = "
                                   "NEW.shot_id; END"));
      return;
    }
    // RETURN NULL is fine here: PostgreSQL ignores the return value of an AFTER row trigger, so
    // the insert itself still counts as done.
    ASSERT_TRUE(db().Exec(
        "CREATE FUNCTION drop_second() RETURNS trigger AS $$ BEGIN "
        "DELETE FROM storyboard_shots WHERE shot_id = NEW.shot_id; RETURN NULL; END $$ "
        "LANGUAGE plpgsql"));
    ASSERT_TRUE(db().Exec(
        "CREATE TRIGGER drop_second AFTER INSERT ON storyboard_shots FOR EACH ROW "
        "WHEN (" + when + ") EXECUTE FUNCTION drop_second()"));
  }

  // The order of derived IDs is not obvious when writing a test. Since rows() sorts what it reads,
  // expected lists built from such IDs go through the same sort.
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  // A failed query is recorded as a test failure and then yields an empty list, so the caller's
  // comparison still runs and the database's message is shown.
  std::vector<std::string> rows(const std::string& sql) {
    auto got = fx::TableRows(db(), sql, {}, {"reasons"});
    EXPECT_TRUE(got) << (got ? "" : got.error().message);
    std::vector<std::string> out = got.value_or(std::vector<std::string>{});
    std::sort(out.begin(), out.end());
    return out;
  }

  // Calls the migration's function directly instead of through the runner, which gives access to
  // its log lines. Each line is copied into a string because the callback only receives a view.
  std::vector<std::string> retire() {
    std::vector<std::string> log;
    auto st = internal::RetireLegacyStoryboardSequences(
        db(), [&log](std::string_view line) { log.emplace_back(line); });
    EXPECT_TRUE(st) << st.error().message;
    return log;
  }

  // One sequence of every row of the lifecycle, and the state each leaves.
  void insertLifecycle() {
    // The cases in turn: already canonical; convertible, with a.png resolving; held back by an
    // unresolved file; ownerless, its project being two spaces; and convertible until a membership
    // disappears. The first two end canonical, the other three unverified.
    insert("canon", "2024-01-01T00:00:00Z", "[{},{}]");
    insertCanonicalStoryboard("canon");
    insert("good", "2024-01-02T00:00:00Z", R"([{"end_frame_url":"a.png"},{}])");
    insert("review", "2024-01-03T00:00:00Z", R"([{"end_frame_url":"lost.png"}])");
    insert("orphan", "2024-01-04T00:00:00Z", "[{}]", "  ");
    insert("short", "2024-01-05T00:00:00Z", "[{},{}]");
    // Must be installed before the retirement, which writes the memberships. The row at 2000
    // vanishes right after its insert, leaving one membership for two panels.
    dropSecondMembership("short");
  }

  void expectLifecycleOutcome() {
    // The existing storyboard keeps its name but takes the sequence's art direction: 'kept' stays
    // and 'old' becomes 'art of canon'. The storyboards of "review" and "short" are gone.
    EXPECT_EQ(rows("SELECT id, name, art_direction, cutover_state FROM storyboards"),
              sorted({
                  CanonicalStoryboardID("canon") + " | kept | art of canon | canonical",
                  CanonicalStoryboardID("good") + " | good | art of good | canonical"}));
    // Retired storyboards take their memberships along; member shots are deleted, a shot whose
    // membership was edited away is no member and stays.
    EXPECT_EQ(rows("SELECT id FROM shots"),
              sorted({shotID("good", 0), shotID("good", 1), shotID("short", 1)}));
    // "canon" has two panels yet no rows here, because an already canonical storyboard is not
    // filled from its sequence.
    EXPECT_EQ(rows("SELECT storyboard_id, position FROM storyboard_shots"),
              (std::vector<std::string>{CanonicalStoryboardID("good") + " | 1000",
                                        CanonicalStoryboardID("good") + " | 2000"}));
    EXPECT_EQ(rows("SELECT shot_id, media_asset_id FROM shot_media"),
              std::vector<std::string>{shotID("good", 0) + " | m-a"});
    // Retirement is a soft delete: no sequence stays live, whichever way it went, the ownerless
    // one included.
    EXPECT_EQ(rows("SELECT id FROM storyboard_sequences WHERE deleted_at IS NULL"),
              std::vector<std::string>{});
    // The audit keeps the last backfill's verdict; the canonical one ran no backfill.
    EXPECT_EQ(rows("SELECT id, status, reasons FROM shot_migration_audits"),
              sorted({migrationAuditID("good") + " | verified | []",
                                        migrationAuditID("review") +
                                            " | needs_manual_review | [unresolved_media]",
                                        migrationAuditID("short") + " | verified | []"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM directing_intents"), std::vector<std::string>{"1"});
  }
};

TEST_P(RetireLegacySequencesTest, EveryRowOfTheLifecycle) {
  insertLifecycle();
  // "canon" and "good" make the 2 canonical; "review", "orphan" and "short" make the 3 unverified.
  EXPECT_EQ(retire(), std::vector<std::string>{
                          "Legacy sequence retirement: 2 canonical, 3 unverified sequences retired"});
  expectLifecycleOutcome();
}

// The runner may wrap the migration in its own transaction: each sequence's work nests.
TEST_P(RetireLegacySequencesTest, InsideTheRunnersTransaction) {
  insertLifecycle();
  const Status st = db().Transaction([](const db::Handle& tx) { return testing::ApplyMigration(tx, kRetire); });
  ASSERT_TRUE(st) << st.error().message;
  expectLifecycleOutcome();
}

TEST_P(RetireLegacySequencesTest, AllCanonicalRunsNoBackfill) {
  insert("one", "2024-01-01T00:00:00Z", "[{}]");
  // An empty panel list is covered too: the existing canonical storyboard decides the outcome, not
  // the number of panels.
  insert("two", "2024-01-02T00:00:00Z", "[]");
  insertCanonicalStoryboard("one");
  insertCanonicalStoryboard("two");
  EXPECT_EQ(retire(), std::vector<std::string>{
                          "Legacy sequence retirement: 2 canonical, 0 unverified sequences retired"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM shot_migration_audits"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM shots"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM storyboard_sequences WHERE deleted_at IS NOT NULL"),
            std::vector<std::string>{"2"});
}

TEST_P(RetireLegacySequencesTest, NoLiveSequencesLogsNothing) {
  insert("old", "2024-01-01T00:00:00Z", "[{}]");
  ASSERT_TRUE(db().Exec("UPDATE storyboard_sequences SET deleted_at = CURRENT_TIMESTAMP"));
  // A sequence deleted earlier is not counted, and with nothing to retire there is no log line at
  // all rather than one with two zeros.
  EXPECT_EQ(retire(), std::vector<std::string>{});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM storyboards"), std::vector<std::string>{"0"});
}

TEST_P(RetireLegacySequencesTest, AnOwnerlessSequenceOnlyLosesItsRow) {
  // The project is the empty string here and two spaces in the lifecycle test; both count as
  // having no owner.
  insert("orphan", "2024-01-01T00:00:00Z", "[{}]", "");
  EXPECT_EQ(retire(), std::vector<std::string>{
                          "Legacy sequence retirement: 0 canonical, 1 unverified sequences retired"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM storyboards"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM shot_migration_audits"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT id FROM storyboard_sequences WHERE deleted_at IS NOT NULL"),
            std::vector<std::string>{"orphan"});
}

// A sequence whose panels cannot be read stops the migration with one line that names the
// sequence, the table and the column; through the runner nothing of the run stays.
TEST_P(RetireLegacySequencesTest, AnUnreadableSequenceIsNamed) {
  // A readable, older sequence stands beside the bad one, so the checks below also show that no
  // conversion of it survives the failure.
  insert("good", "2024-01-01T00:00:00Z", "[{}]");
  insert("bad", "2024-01-02T00:00:00Z", R"([{"duration":"long"}])");
  auto st = Up(db(), Registry(), kRetire, {});
  ASSERT_FALSE(st);
  // Only the start of the message is compared, which leaves the field name at its end open.
  EXPECT_TRUE(st.error().message.starts_with(
      "migration 087_retire_legacy_storyboard_sequences: load sequence bad: "
      "storyboard_sequences.panel_metadata: json: cannot unmarshal string into field "))
      << st.error().message;
  EXPECT_EQ(rows("SELECT COUNT(*) FROM storyboards"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM storyboard_sequences WHERE deleted_at IS NULL"),
            std::vector<std::string>{"2"});
}

// A sequence backfilled before one of its URLs became resolvable: 087's re-run of the backfill
// writes the rows of a first run on today's data, so the sequence converts with both links.
TEST_P(RetireLegacySequencesTest, ConvertsOnTheRowsOfTodaysData) {
  // b.png comes first in the list but has no media asset yet, so the first backfill asks for
  // manual review. Once it resolves, it must take display order 0, ahead of a.png at 1.
  insert("late", "2024-01-01T00:00:00Z", R"([{"start_frame_urls":["b.png","a.png"]}])");
  auto first = shotmigration::RunBackfill(CancelToken::Background(), db(), {});
  ASSERT_TRUE(first && first->needs_manual_review == 1);
  ASSERT_TRUE(fx::InsertMedia(db(), "b.png", "m-b"));
  EXPECT_EQ(retire(),
            std::vector<std::string>{
                "Legacy sequence retirement: 1 canonical, 0 unverified sequences retired"});
  EXPECT_EQ(rows("SELECT id, media_asset_id, display_order FROM shot_media"),
            sorted({shotmigration::shotMediaID("late", 0, "start_frame", 0) + " | m-b | 0",
                    shotmigration::shotMediaID("late", 0, "start_frame", 1) + " | m-a | 1"}));
}

TEST_P(RetireLegacySequencesTest, RegisteredWithoutRollback) {
  const auto& registry = Registry();
  const auto it = std::find_if(registry.begin(), registry.end(),
                               [](const Migration& m) { return m.ID == kRetire; });
  // Stops the test before the iterator is dereferenced if the ID is not registered.
  ASSERT_NE(it, registry.end());
  EXPECT_FALSE(it->Rollback);
}

// TEST_P cases run only once the suite is instantiated, here for the database engines.
DR_INSTANTIATE_ENGINE_TESTS(RetireLegacySequencesTest);

}  // namespace
}  // namespace dr::migrations
