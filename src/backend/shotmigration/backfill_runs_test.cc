// Runs of the backfill over real rows: re-runs, dry runs, restriction, cancellation, the
// engines' own limits, and the role and reference rules as one table of single-panel sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/testing/schema_dump.h"
#include "backend/shotmigration/backfill.h"
#include "backend/shotmigration/testing/legacy_fixture.h"
#include "json/decoder.h"
#include "json/writer.h"

namespace dr::shotmigration {
namespace {

namespace fx = testing;

// Seeds what the tests share: scenes sc1 and sc2, a live and a soft-deleted character, and media
// assets for a few short URLs, where URL "a" belongs to asset "m-a". A URL outside that list, such
// as "lost", stays unresolved unless a test adds it. The helpers insert legacy sequences, run the
// backfill and read its rows back as sorted text, so that results compare alike on both engines.
class BackfillRunsTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The base may have skipped this engine, and that does not end the present function.
    if (IsSkipped()) return;
    ASSERT_TRUE(fx::PrepareShotSchema(db()));
    ASSERT_TRUE(fx::InsertOwners(db(), {"sc1", "sc2"}));
    ASSERT_TRUE(fx::InsertEntity(db(), "characters", "c1"));
    // The row exists with its deletion time set, so a reference to it tests the soft-delete check
    // and not just an unknown id.
    ASSERT_TRUE(fx::InsertEntity(db(), "characters", "gone", /*deleted=*/true));
    for (const char* name : {"a", "b", "c", "y", "z", "pa", "pb"}) {
      ASSERT_TRUE(fx::InsertMedia(db(), std::string(name), std::string("m-") + name));
    }
  }

  // `videos` and `images` hold one primary URL per panel, while the two JSON arguments hold one
  // list of candidate URLs per panel. A failed ASSERT leaves only this helper: the test is marked
  // failed but its caller goes on.
  void insert(const std::string& id, const std::string& scene, const std::string& panels,
              std::vector<std::string> videos = {}, const std::string& video_urls = "[]",
              std::vector<std::string> images = {}, const std::string& image_urls = "[]") {
    fx::LegacySequence s;
    s.id = id;
    s.scene_id = scene;
    s.name = id;
    s.panel_metadata_json = panels;
    s.storyboard_videos = std::move(videos);
    s.storyboard_video_urls_json = video_urls;
    s.storyboard_urls = std::move(images);
    s.storyboard_image_urls_json = image_urls;
    ASSERT_TRUE(fx::InsertSequence(db(), s)) << id;
  }

  // Expects the run itself to succeed; sequences that failed are still in the report for the
  // caller to check. On a run error it returns an empty Report, so callers assert the size of
  // `sequences` before they index it.
  Report run(Options options = {}, const CancelToken& token = CancelToken::Background(),
             const ProgressFn& progress = {}) {
    auto report = RunBackfill(token, db(), options, progress);
    EXPECT_TRUE(report) << (report ? "" : report.error().message);
    return report ? *report : Report{};
  }

  std::vector<std::string> rows(const std::string& sql) {
    auto got = fx::TableRows(db(), sql);
    EXPECT_TRUE(got) << (got ? "" : got.error().message);
    std::vector<std::string> out = got.value_or(std::vector<std::string>{});
    // The queries have no ORDER BY, so the engine may return rows in a different order each time.
    // Expected lists with more than one row must be sorted the same way.
    std::sort(out.begin(), out.end());
    return out;
  }

  // The ids of every table the backfill writes.
  std::vector<std::string> writtenIds() {
    std::vector<std::string> all;
    for (const char* sql :
         {"SELECT 'di ' || id FROM directing_intents", "SELECT 'sb ' || id FROM storyboards",
          "SELECT 'shot ' || id FROM shots",
          "SELECT 'member ' || storyboard_id || ' ' || shot_id FROM storyboard_shots",
          "SELECT 'ref ' || id FROM shot_entity_references",
          "SELECT 'perf ' || id FROM shot_performance_intents",
          "SELECT 'media ' || id FROM shot_media", "SELECT 'audit ' || id FROM shot_migration_audits"}) {
      // Each query tags its rows with a table name, so equal ids in two tables stay distinct.
      // Sorting is per table, and the tables follow in a fixed order, which makes two results
      // directly comparable.
      for (std::string& r : rows(sql)) all.push_back(std::move(r));
    }
    return all;
  }

  // Text of the database's rows, compared before and after a run to show whether anything was
  // written.
  std::string dumpRows() {
    auto dump = migrations::testing::DumpRows(db());
    EXPECT_TRUE(dump) << (dump ? "" : dump.error().message);
    return dump.value_or("");
  }

  // The shots of `seq` (panels 0 to 3) as an SQL list.
  static std::string shotList(const std::string& seq) {
    std::string list;
    // Shot ids follow from the sequence id and the panel index, so the list can be built without a
    // query and may name shots that do not exist. A sequence with more than four panels would have
    // its later shots neither read by sequenceRows nor removed by wipeSequence.
    for (int i = 0; i < 4; ++i) list += (i ? ", '" : "'") + shotID(seq, i) + "'";
    return "(" + list + ")";
  }

  // Every row the backfill writes for `seq`, without times; rows of ids starting "app-" left out.
  std::vector<std::string> sequenceRows(const std::string& seq) {
    // Times are left out because two runs differ in them. The "app-" rows are left out because
    // they are put in by hand and are no output of the backfill, which is what a re-run and a
    // first run are compared on.
    const std::string shots = shotList(seq);
    std::vector<std::string> all;
    for (const std::string& sql :
         {"SELECT 'shot ' || id || ' ' || label || ' ' || legacy_metadata FROM shots "
          "WHERE id IN " +
              shots,
          "SELECT 'member ' || shot_id || ' ' || CAST(position AS TEXT) FROM storyboard_shots "
          "WHERE storyboard_id = '" +
              CanonicalStoryboardID(seq) + "'",
          "SELECT 'media ' || id || ' ' || shot_id || ' ' || media_asset_id || ' ' || role || "
          "' ' || status || ' ' || CAST(display_order AS TEXT) FROM shot_media "
          "WHERE id NOT LIKE 'app-%' AND shot_id IN " +
              shots,
          "SELECT 'ref ' || id || ' ' || shot_id || ' ' || entity_type || ' ' || entity_id "
          "FROM shot_entity_references WHERE shot_id IN " +
              shots,
          "SELECT 'perf ' || id || ' ' || shot_id || ' ' || action_note "
          "FROM shot_performance_intents WHERE shot_id IN " +
              shots,
          "SELECT 'audit ' || status || ' ' || CAST(shots_created AS TEXT) || ' ' || "
          "CAST(media_associations_made AS TEXT) FROM shot_migration_audits WHERE id = '" +
              migrationAuditID(seq) + "'"}) {
      for (std::string& r : rows(sql)) all.push_back(std::move(r));
    }
    return all;
  }

  // Removes what the backfill wrote for `seq`, as if it had never run.
  void wipeSequence(const std::string& seq) {
    // The directing intent is not removed: its id comes from the scene, and the sequences wiped
    // here share scene sc1 with those of other cases.
    for (const std::string& sql :
         {"DELETE FROM shots WHERE id IN " + shotList(seq),
          "DELETE FROM storyboards WHERE id = '" + CanonicalStoryboardID(seq) + "'",
          "DELETE FROM shot_migration_audits WHERE id = '" + migrationAuditID(seq) + "'"}) {
      ASSERT_TRUE(db().Exec(sql)) << sql;
    }
  }

  void insertTwoScenes() {
    // The first panel has acting text, a live reference and candidates a and b with b as the
    // primary. The second has a start frame "lost" that no media matches, so s1 needs review.
    insert("s1", "sc1",
           R"([{"acting":"waves","shot_references":[{"entity_type":"character","entity_id":"c1"}]},)"
           R"({"start_frame_urls":["a","lost"]}])",
           {"b", ""}, R"([["a","b"],[]])");
    // The end frame y is not in its own list, which gives this sequence a reason for review too.
    insert("s2", "sc2", R"([{"end_frame_urls":["a"],"end_frame_url":"y"}])");
  }
};

TEST_P(BackfillRunsTest, RerunWritesTheSameIdsAndNoNewRows) {
  insertTwoScenes();
  const Report first = run();
  const std::vector<std::string> ids = writtenIds();
  // Guards the comparison below, which two empty lists would also pass.
  ASSERT_FALSE(ids.empty());
  const Report second = run();
  EXPECT_EQ(writtenIds(), ids);
  // The counters are equal as well, so shots_created and its like count what a sequence yields,
  // not how many rows were new in this run.
  EXPECT_EQ(second, first);
}

// A re-run after the data changed leaves exactly the rows that a first run on today's data
// writes: rows of an earlier run that the new one does not write go, and rows the backfill did
// not write stay. Each case: one sequence, a first run, a change, the re-run; then the
// sequence's rows are wiped and a first run on the same data must give the same rows and result.
TEST_P(BackfillRunsTest, RerunAfterChangesConvergesOnAFirstRun) {
  // These rows belong to single cases that spoil them: c-x is soft-deleted and the URL "fade"
  // loses its index entry. Using c1 or "a" instead would disturb the cases that follow in the same
  // database.
  ASSERT_TRUE(fx::InsertEntity(db(), "places", "pl1"));
  ASSERT_TRUE(fx::InsertEntity(db(), "characters", "c-x"));
  ASSERT_TRUE(fx::InsertMedia(db(), "fade", "m-fade"));
  const auto exec = [this](const std::string& sql, const db::Args& args = {}) {
    auto done = db().Exec(sql, args);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  };
  const auto setPanels = [exec](const std::string& panels) {
    // The returned function runs after setPanels has returned, so it holds its own copies of
    // `exec` and `panels`.
    return [exec, panels](const std::string& seq) {
      exec("UPDATE storyboard_sequences SET panel_metadata = ? WHERE id = ?", {panels, seq});
    };
  };
  struct Case {
    std::string name;
    std::string panels;
    std::vector<std::string> videos;                     // storyboard_videos
    std::string video_urls;                              // storyboard_video_urls
    std::function<void(const std::string& seq)> change;  // between the two runs
    std::vector<std::string> media;  // shot_media of panel 0 after the re-run, by slot
  };
  // The slot in a media id counts the rows written, while display_order is the place in the
  // candidate list. With ["late","b"] and "late" unresolved, m-b has slot 0 and order 1; once
  // "late" resolves, slot 0 passes to m-late and m-b moves to slot 1. When "fade" stops resolving,
  // the reverse happens: m-b falls back to slot 0 but keeps order 1.
  const std::vector<Case> cases = {
      {"a URL becomes resolvable",
       "[{}]",
       {"b"},
       R"([["late","b"]])",
       [this](const std::string&) { ASSERT_TRUE(fx::InsertMedia(db(), "late", "m-late")); },
       {"clip_candidate m-late candidate 0", "clip_candidate m-b approved 1"}},
      {"a URL stops resolving",
       R"([{"approved_clip_index":1}])",
       {},
       R"([["fade","b"]])",
       [exec](const std::string&) { exec("DELETE FROM media_variant_index WHERE url = 'fade'"); },
       {"clip_candidate m-b approved 1"}},
      {"a referenced character is deleted",
       R"([{"shot_references":[{"entity_type":"character","entity_id":"c-x"}]}])",
       {},
       "[]",
       [exec](const std::string&) {
         // The first run wrote a row for this reference. It is dangling now, so the re-run has to
         // remove that row and still not fail.
         exec("UPDATE characters SET deleted_at = CURRENT_TIMESTAMP WHERE id = 'c-x'");
       },
       {}},
      {"references reordered",
       R"([{"shot_references":[{"entity_type":"character","entity_id":"c1"},)"
       R"({"entity_type":"place","entity_id":"pl1"}]}])",
       {},
       "[]",
       setPanels(R"([{"shot_references":[{"entity_type":"place","entity_id":"pl1"}]}])"),
       {}},
      {"the acting text is removed", R"([{"acting":"waves"}])", {}, "[]", setPanels("[{}]"), {}},
      {"a panel is removed",
       R"([{},{"acting":"x","end_frame_url":"a"}])",
       {},
       "[]",
       setPanels("[{}]"),
       {}},
      {"a row the backfill did not write stays",
       R"([{"end_frame_url":"a"}])",
       {},
       "[]",
       [exec](const std::string& seq) {
         // The row is a candidate because a shot may have only one approved row per role, and m-a
         // already holds that place for end_frame. It names no display_order; the 0 expected below
         // is the column's default.
         exec(
             "INSERT INTO shot_media (id, shot_id, media_asset_id, role, status) "
             "VALUES ('app-row', ?, 'm-c', 'end_frame', 'candidate')",
             {shotID(seq, 0)});
       },
       {"end_frame m-a approved 0", "end_frame m-c candidate 0 (app-row)"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new id per case keeps shots and media apart, although the cases share one scene.
    const std::string id = "rerun-" + std::to_string(n++);
    insert(id, "sc1", c.panels, c.videos, c.video_urls);
    // Restricts the runs to this case; otherwise the sequences of earlier cases would run again
    // and appear in the reports.
    const Options only{.DryRun = false, .SequenceIDs = {id}};
    // A failed sequence is rolled back, which would leave the re-run nothing to converge from.
    ASSERT_EQ(run(only).failed, 0);
    c.change(id);
    const Report rerun = run(only);
    ASSERT_EQ(rerun.sequences.size(), 1u);
    EXPECT_EQ(rerun.failed, 0) << rerun.sequences[0].error;

    std::vector<std::string> want_media;
    for (std::size_t slot = 0; slot < c.media.size(); ++slot) {
      const std::string& row = c.media[slot];
      // The hand-written row has a fixed id, so none is derived for it. The suffix is 10
      // characters long and is not part of the stored row. Such an entry must come last in the
      // list, since it takes up a slot number.
      if (row.ends_with(" (app-row)")) {
        want_media.push_back("app-row | " + row.substr(0, row.size() - 10));
        continue;
      }
      const std::string role = row.substr(0, row.find(' '));
      // The place in the list serves as the slot. This holds because the rows of one case share a
      // single role.
      want_media.push_back(shotMediaID(id, 0, role, static_cast<std::int64_t>(slot)) + " | " + row);
    }
    std::sort(want_media.begin(), want_media.end());
    EXPECT_EQ(rows("SELECT id || ' | ' || role || ' ' || media_asset_id || ' ' || status || ' ' "
                   "|| CAST(display_order AS TEXT) FROM shot_media WHERE shot_id = '" +
                   shotID(id, 0) + "'"),
              want_media);

    // Taken before the wipe, so that the rows of the re-run can be set against those of a first
    // run on the same data.
    const std::vector<std::string> after_rerun = sequenceRows(id);
    wipeSequence(id);
    const Report first = run(only);
    EXPECT_EQ(sequenceRows(id), after_rerun);
    EXPECT_EQ(first, rerun);
  }
}

TEST_P(BackfillRunsTest, DryRunReportsTheRealRunAndChangesNothing) {
  insertTwoScenes();
  const std::string before = dumpRows();
  // Not const, because its dry_run flag is evened out before the two reports are compared.
  Report dry = run({.DryRun = true, .SequenceIDs = {}});
  EXPECT_TRUE(dry.dry_run);
  EXPECT_EQ(dumpRows(), before);
  const Report real = run();
  // Shows that the dump does notice a real run, so the equality above means something.
  EXPECT_NE(dumpRows(), before);
  // The flag is the one field in which the two reports may differ.
  dry.dry_run = false;
  EXPECT_EQ(dry, real);
  EXPECT_EQ(real.verified + real.needs_manual_review, 2);
}

// Several connections give the report of one, byte for byte and in the same order, and the same
// rows; SQLite runs one connection whatever is asked.
TEST_P(BackfillRunsTest, SeveralJobsGiveTheReportOfOne) {
  // Six scenes with three sequences each make 18, mixed so that the order and content of the
  // report are put to the test. Scene 2 has three different art directions, the first sequence of
  // scene 4 has no project, and the middle sequence of each scene has an unresolved frame.
  for (int scene = 0; scene < 6; ++scene) {
    const std::string id = "sc-j" + std::to_string(scene);
    ASSERT_TRUE(
        db().Exec("INSERT INTO scenes (id, project_id, user_id) VALUES (?, 'p1', 'u1')", {id}));
    for (int s = 0; s < 3; ++s) {
      fx::LegacySequence seq;
      seq.id = id + "-" + std::to_string(s);
      seq.scene_id = id;
      seq.art_direction = scene == 2 ? "style " + std::to_string(s) : "";  // diverges
      seq.panel_metadata_json =
          s == 1 ? R"([{"start_frame_urls":["a","lost"]},{}])"
                 : R"([{"shot_references":[{"entity_type":"character","entity_id":"c1"}]}])";
      seq.project_id = scene == 4 && s == 0 ? "" : "p1";  // fails: no owner
      ASSERT_TRUE(fx::InsertSequence(db(), seq)) << seq.id;
    }
  }
  int opened = 0;
  // Counts the connections opened beyond the one that RunBackfill is given.
  const ConnectFn connect = [&]() -> std::expected<db::Handle, Error> {
    ++opened;
    return db::Handle::Open(engine(), scratch().target());
  };
  const auto json = [](const Report& r) { return ReportJSON(r).value_or(""); };
  // The baseline is a dry run, so the run with four jobs starts from the same rows.
  auto one = RunBackfill(CancelToken::Background(), db(), {.DryRun = true, .SequenceIDs = {}});
  ASSERT_TRUE(one);
  auto four = RunBackfill(CancelToken::Background(), db(),
                          {.DryRun = true, .SequenceIDs = {}, .Jobs = 4}, {}, connect);
  ASSERT_TRUE(four);
  EXPECT_EQ(json(*four), json(*one));
  // The handle passed in serves as the first of the four connections, so PostgreSQL opens three
  // more.
  EXPECT_EQ(opened, db().IsPostgres() ? 3 : 0);

  // `connect` adds to `opened` again here, which is why the count is checked before this run.
  auto real = RunBackfill(CancelToken::Background(), db(),
                          {.DryRun = false, .SequenceIDs = {}, .Jobs = 4}, {}, connect);
  ASSERT_TRUE(real);
  one->dry_run = false;
  EXPECT_EQ(json(*real), json(*one));
  const std::vector<std::string> ids = writtenIds();
  // Default options make this a real run without a `connect` function. It must find the ids
  // written by several connections to be the ones it would write itself.
  auto again = RunBackfill(CancelToken::Background(), db(), {});
  ASSERT_TRUE(again);
  EXPECT_EQ(json(*again), json(*one));
  EXPECT_EQ(writtenIds(), ids);

  if (db().IsPostgres()) {
    // Two jobs need one further connection. Its refusal is an error of the whole run, not a failed
    // sequence in the report.
    const ConnectFn refused = []() -> std::expected<db::Handle, Error> {
      return std::unexpected(MakeError("no more connections"));
    };
    auto failed = RunBackfill(CancelToken::Background(), db(),
                              {.DryRun = true, .SequenceIDs = {}, .Jobs = 2}, {}, refused);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "open connection: no more connections");
  }
}

TEST_P(BackfillRunsTest, RestrictedToTheGivenSequences) {
  insertTwoScenes();
  const Report report = run({.DryRun = false, .SequenceIDs = {"s2", "unknown"}});
  // The unknown id leaves no trace in the report. The command finds such ids by comparing its own
  // list with the reported sequences.
  ASSERT_EQ(report.sequences.size(), 1u);
  EXPECT_EQ(report.sequences[0].sequence_id, "s2");
  EXPECT_EQ(rows("SELECT id FROM storyboards"),
            std::vector<std::string>{CanonicalStoryboardID("s2")});
}

TEST_P(BackfillRunsTest, NoSequences) {
  const Report report = run();
  // An empty table is a successful run, and its report equals a default one.
  EXPECT_EQ(report, Report{});
  // The full text fixes the order of the keys and shows that an empty map and an empty list are
  // printed as {} and [], not left out.
  EXPECT_EQ(ReportJSON(report).value_or(""),
            R"({"dry_run":false,"sequences_scanned":0,"sequences_migrated":0,"verified":0,)"
            R"("needs_manual_review":0,"failed":0,"shots_created":0,"references_migrated":0,)"
            R"("performance_rows_created":0,"media_associations_made":0,"media_assets_reused":0,)"
            R"("unresolved_media_count":0,"reason_counts":{},"sequences":[]})");
}

TEST_P(BackfillRunsTest, SoftDeletedSequencesAreNotListed) {
  insertTwoScenes();
  // The row itself stays in the table, so the listing has to look at deleted_at.
  ASSERT_TRUE(db().Exec("UPDATE storyboard_sequences SET deleted_at = CURRENT_TIMESTAMP WHERE id = 's1'"));
  const Report report = run();
  ASSERT_EQ(report.sequences.size(), 1u);
  EXPECT_EQ(report.sequences[0].sequence_id, "s2");
}

// A token cancelled after the first sequence: that one stays migrated, every later one fails
// with the cancellation's text and rolls back, and the report still comes back.
TEST_P(BackfillRunsTest, CancelledRunFailsTheRemainingSequences) {
  insertTwoScenes();
  insert("s3", "sc2", "[{}]");
  const CancelToken token;
  // The callback runs after each sequence with the number done so far. Cancelling at 1 therefore
  // leaves s1 committed and stops s2 and s3, while `total` is 3 from the first call on.
  const Report report = run({}, token, [&token](std::size_t done, std::size_t total,
                                                const SequenceResult&) {
    EXPECT_EQ(total, 3u);
    if (done == 1) token.Cancel();
  });
  ASSERT_EQ(report.sequences.size(), 3u);
  EXPECT_EQ(report.sequences[0].status, "needs_manual_review");  // s1: an unresolved frame
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(report.sequences[i].status, "failed");
    EXPECT_EQ(report.sequences[i].error, "context canceled");
  }
  EXPECT_EQ(report.failed, 2);
  // The rows confirm the statuses: s2 and s3 left no storyboard behind.
  EXPECT_EQ(rows("SELECT id FROM storyboards"),
            std::vector<std::string>{CanonicalStoryboardID("s1")});
  // Listing with a cancelled token is the run's own error.
  EXPECT_FALSE(RunBackfill(token, db(), {}));
}

// What only PostgreSQL enforces: the owner and scene foreign keys. SQLite takes the sequence.
TEST_P(BackfillRunsTest, PostgresForeignKeys) {
  // The legacy table accepts a scene that does not exist; the trouble starts only when the
  // backfill writes the directing intent for it.
  insert("lost-scene", "no-such-scene", "[{}]");
  const Report report = run();
  ASSERT_EQ(report.sequences.size(), 1u);
  const SequenceResult& lost = report.sequences[0];
  if (db().IsSqlite()) {
    EXPECT_EQ(lost.status, "verified");
    return;
  }
  EXPECT_EQ(lost.status, "failed");
  // The engine's message is carried into the sequence's error, so the name of the violated
  // constraint can be found there.
  EXPECT_NE(lost.error.find("directing_intents_scene_id_fkey"), std::string::npos) << lost.error;
}

// Repeats a whole string, which the fill constructor of std::string cannot do for a character of
// two or three bytes.
std::string times(std::size_t n, const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

// Text longer than its bounded column is cut to the column's width at a whole UTF-8 character,
// the same on both engines (PostgreSQL would refuse it), and the full text stays in the shot's
// legacy metadata under "truncated". A reference too wide as stored is written trimmed; one
// whose id does not fit even then is malformed (a cut id would name another entity).
TEST_P(BackfillRunsTest, BoundedColumnsAreCutAtWholeCharacters) {
  const std::string e = "\xc3\xa9";         // é, 2 bytes
  const std::string euro = "\xe2\x82\xac";  // 3 bytes
  const std::string long_id = times(256, "k");
  // The character exists, so its 256-character id can only be refused for its width and not as
  // dangling.
  ASSERT_TRUE(fx::InsertEntity(db(), "characters", long_id));
  struct Case {
    std::string name;
    std::string panel;
    // label | shot_type | shot_size | camera_mode | movement | lens | lighting | mood
    std::string columns;
    std::string truncated;                // the "truncated" object, empty when nothing was cut
    std::vector<std::string> references;  // entity_type entity_id as written
    std::vector<std::string> reasons;
  };
  // Widths count characters, not bytes: 255 two-byte characters fill the label with 510 bytes. For
  // lighting, 127 letters and two euro signs make 129 characters, and the cut to 128 keeps one
  // whole euro sign. The label is trimmed before it is cut, so "truncated" holds the 300
  // characters without the outer spaces.
  const std::vector<Case> cases = {
      {"a name of 300 two-byte characters, trimmed, then cut to 255",
       R"({"shot_name":"  )" + times(300, e) + R"( "})",
       times(255, e) + " |  |  |  |  |  |  | ",
       R"({"label":")" + times(300, e) + R"("})",
       {},
       {}},
      {"every bounded column one character too long",
       R"({"shot_type":")" + times(65, "t") + R"(","shot_size":")" + times(65, "s") +
           R"(","camera_mode":")" + times(65, "c") + R"(","movement":")" + times(65, "v") +
           R"(","lens":")" + times(65, "l") + R"(","lighting":")" + times(127, "g") + euro + euro +
           R"(","mood":")" + times(129, "m") + R"("})",
       " | " + times(64, "t") + " | " + times(64, "s") + " | " + times(64, "c") + " | " +
           times(64, "v") + " | " + times(64, "l") + " | " + times(127, "g") + euro + " | " +
           times(128, "m"),
       R"({"camera_mode":")" + times(65, "c") + R"(","lens":")" + times(65, "l") +
           R"(","lighting":")" + times(127, "g") + euro + euro + R"(","mood":")" + times(129, "m") +
           R"(","movement":")" + times(65, "v") + R"(","shot_size":")" + times(65, "s") +
           R"(","shot_type":")" + times(65, "t") + R"("})",
       {},
       {}},
      {"text exactly as wide as its column stays whole",
       R"({"shot_name":")" + times(255, euro) + R"(","mood":")" + times(128, e) + R"("})",
       times(255, euro) + " |  |  |  |  |  |  | " + times(128, e),
       "",
       {},
       {}},
      {"references: a padded type written trimmed, an id too long is malformed",
       R"({"shot_references":[{"entity_type":"character)" + times(30, " ") +
           R"(","entity_id":"c1"},{"entity_type":"character","entity_id":")" + long_id + R"("}]})",
       " |  |  |  |  |  |  | ",
       "",
       {"character c1"},
       {"malformed_reference"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "wide-" + std::to_string(n++);
    insert(id, "sc1", "[" + c.panel + "]");
    const Report report = run({.DryRun = false, .SequenceIDs = {id}});
    ASSERT_EQ(report.sequences.size(), 1u);
    const SequenceResult& r = report.sequences[0];
    // A cut alone gives no reason for review: the sequences with shortened text are still
    // verified.
    EXPECT_EQ(r.status, c.reasons.empty() ? "verified" : "needs_manual_review") << r.error;
    EXPECT_EQ(r.reasons, c.reasons);
    const std::string where = " WHERE id = '" + shotID(id, 0) + "'";
    EXPECT_EQ(rows("SELECT label, shot_type, shot_size, camera_mode, movement, lens, lighting, "
                   "mood FROM shots" +
                   where),
              std::vector<std::string>{c.columns});
    auto meta = db().Query("SELECT legacy_metadata FROM shots" + where);
    ASSERT_TRUE(meta && meta->size() == 1);
    json::Value doc;
    ASSERT_TRUE(json::Unmarshal(meta->Text(0, "legacy_metadata").value_or(""), doc));
    // Both checks have to come before the next line, which dereferences the object and the value
    // found in it.
    ASSERT_TRUE(doc.is_object() && doc.as_object()->Find("a2_migration") != nullptr);
    const json::Object* a2 = doc.as_object()->Find("a2_migration")->as_object();
    ASSERT_NE(a2, nullptr);
    const json::Value* truncated = a2->Find("truncated");
    if (c.truncated.empty()) {
      // When nothing was cut the key is missing altogether; there is no empty object.
      EXPECT_EQ(truncated, nullptr);
    } else {
      ASSERT_NE(truncated, nullptr);
      json::Writer w;  // keys sorted: PostgreSQL's jsonb keeps its own key order
      w.Write(*truncated);
      EXPECT_EQ(std::move(w).Finish().value_or(""), c.truncated);
    }
    EXPECT_EQ(rows("SELECT entity_type || ' ' || entity_id FROM shot_entity_references "
                   "WHERE shot_id = '" +
                   shotID(id, 0) + "'"),
              c.references);
  }
}

// Geo layouts as both engines hold them (PostgreSQL: jsonb; SQLite: the same JSON text, or plain
// text): a JSON string counts as its value, null as blank, another value as its compact text.
// One scene per case; its sequences' layouts decide the location note.
TEST_P(BackfillRunsTest, GeoLayoutsReadAsTheirJsonValue) {
  struct Case {
    std::string name;
    std::vector<std::string> layouts;  // stored JSON text; "" for SQL NULL
    std::string location_note;
    bool divergent;
    bool sqlite_only = false;  // not JSON: PostgreSQL's jsonb refuses it
  };
  // Blank layouts do not count as differing: of null, spaces, SQL NULL and " Dock " only the last
  // has text, so the note is "Dock" without divergence. The values 42 and true do differ, so the
  // note stays blank and the scene diverges.
  const std::vector<Case> cases = {
      {"a string is its value", {R"("Harbor")"}, "Harbor", false},
      {"null and a blank string are blank", {"null", R"("   ")", "", R"(" Dock ")"}, "Dock", false},
      {"the same text with and without spaces", {R"("Dock")", R"("  Dock")"}, "Dock", false},
      {"escapes are decoded", {R"("Quai \u00e9st \"A\"")"}, "Quai \xc3\xa9st \"A\"", false},
      {"an object is its compact text, keys sorted",
       {R"({"b": [1, 2], "a": "<x>"})"},
       R"({"a":"<x>","b":[1,2]})",
       false},
      {"a number and a flag", {"42", "true"}, "", true},
      {"plain text stays as it is", {"Old harbour", "Old harbour "}, "Old harbour", false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Such text cannot even be inserted into a jsonb column, so the case ends before it creates
    // its scene.
    if (c.sqlite_only && !db().IsSqlite()) continue;
    SCOPED_TRACE(c.name);
    // A directing intent belongs to a scene, so two cases in one scene would mix their layouts.
    const std::string scene = "geo-" + std::to_string(n++);
    ASSERT_TRUE(
        db().Exec("INSERT INTO scenes (id, project_id, user_id) VALUES (?, 'p1', 'u1')", {scene}));
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < c.layouts.size(); ++i) {
      fx::LegacySequence s;
      s.id = scene + "-" + std::to_string(i);
      s.scene_id = scene;
      s.geo_layout_json = c.layouts[i];
      ASSERT_TRUE(fx::InsertSequence(db(), s)) << s.id;
      ids.push_back(s.id);
    }
    const Report report = run({.DryRun = false, .SequenceIDs = ids});
    ASSERT_EQ(report.sequences.size(), ids.size());
    for (const SequenceResult& r : report.sequences) {
      // Divergence belongs to the scene, so each of its sequences carries the reason, not just the
      // one whose layout differs.
      EXPECT_EQ(r.reasons, c.divergent ? std::vector<std::string>{"divergent_directing_intent"}
                                       : std::vector<std::string>{})
          << r.sequence_id;
    }
    // However many sequences the scene has, they lead to a single intent row.
    EXPECT_EQ(rows("SELECT location_note FROM directing_intents WHERE id = '" +
                   directingIntentID(scene) + "'"),
              std::vector<std::string>{c.location_note});
  }
}

// The role and reference rules, one single-panel sequence each, over real rows.
TEST_P(BackfillRunsTest, RoleAndReferenceRules) {
  struct Case {
    std::string name;
    std::string panel;
    std::vector<std::string> videos;     // storyboard_videos (clip primaries)
    std::string video_urls = "[]";       // storyboard_video_urls (clip candidates)
    std::vector<std::string> images;     // storyboard_urls (illustration primaries)
    std::string image_urls = "[]";       // storyboard_image_urls
    std::vector<std::string> media;      // role asset status order, by slot
    std::vector<std::string> references; // entity_type entity_id
    std::vector<std::string> reasons;
    std::string error;
  };
  // Candidate indexes start at 0, yet a stored 0 is read as absent, so the primary approves
  // instead. Blank candidates are dropped before places are counted: in [" ","a"] m-a gets order
  // 0. A primary inside the list (c) stays a candidate beside the approved b; one outside it (z)
  // is added as a second approved row, which the database refuses. Poster URLs follow their sorted
  // keys, so pa comes before pb although b is written first.
  const std::vector<Case> cases = {
      {"capitalised type and blank id are malformed",
       R"({"shot_references":[{"entity_type":"Character","entity_id":"c1"},)"
       R"({"entity_type":"character","entity_id":"  "}]})",
       {}, "[]", {}, "[]", {}, {}, {"malformed_reference"}, ""},
      {"a soft-deleted character is dangling",
       R"({"shot_references":[{"entity_type":"character","entity_id":"gone"}]})", {}, "[]", {},
       "[]", {}, {}, {"dangling_reference"}, ""},
      {"identical references are one row",
       R"({"shot_references":[{"entity_type":"character","entity_id":"c1"},)"
       R"({"entity_type":"character","entity_id":"c1"}]})",
       {}, "[]", {}, "[]", {}, {"character c1"}, {}, ""},
      {"approved index beats a differing primary", R"({"approved_clip_index":1})", {"c"},
       R"([["a","b","c"]])", {}, "[]",
       {"clip_candidate m-a candidate 0", "clip_candidate m-b approved 1",
        "clip_candidate m-c candidate 2"},
       {}, {"approved_candidate_mismatch"}, ""},
      {"approved index 0 is absent: the primary approves", R"({"approved_clip_index":0})", {"b"},
       R"([["a","b"]])", {}, "[]",
       {"clip_candidate m-a candidate 0", "clip_candidate m-b approved 1"}, {}, {}, ""},
      {"blank candidates do not count", R"({"approved_clip_index":0})", {}, R"([[" ","a"]])", {},
       "[]", {"clip_candidate m-a candidate 0"}, {}, {}, ""},
      {"illustration primary without candidates", "{}", {}, "[]", {"a"}, "[]",
       {"illustration_candidate m-a approved 0"}, {}, {"approved_candidate_mismatch"}, ""},
      {"a lone end frame URL is approved", R"({"end_frame_url":"a"})", {}, "[]", {}, "[]",
       {"end_frame m-a approved 0"}, {}, {}, ""},
      {"an end frame outside its list", R"({"end_frame_urls":["a"],"end_frame_url":"y"})", {},
       "[]", {}, "[]", {"end_frame m-a candidate 0", "end_frame m-y approved 1"}, {},
       {"approved_candidate_mismatch", "end_frame_ambiguity"}, ""},
      {"poster URLs by key", R"({"clip_poster_urls":{"b":"pb","a":"pa"}})", {}, "[]", {}, "[]",
       {"poster_frame m-pa candidate 0", "poster_frame m-pb candidate 1"}, {}, {}, ""},
      {"an unresolvable approved candidate approves nothing", R"({"approved_clip_index":1})", {},
       R"([["a","lost"]])", {}, "[]", {"clip_candidate m-a candidate 0"}, {},
       {"unresolved_media"}, ""},
      {"two approved rows fail the sequence", R"({"approved_clip_index":1})", {"z"},
       R"([["a","b"]])", {}, "[]", {}, {}, {}, "one approved"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "case-" + std::to_string(n++);
    // The panel becomes a list of one, so the rows checked below belong to panel 0.
    insert(id, "sc1", "[" + c.panel + "]", c.videos, c.video_urls, c.images, c.image_urls);
    const Report report = run({.DryRun = false, .SequenceIDs = {id}});
    ASSERT_EQ(report.sequences.size(), 1u);
    const SequenceResult& r = report.sequences[0];
    if (!c.error.empty()) {
      EXPECT_EQ(r.status, "failed");
      // The case's `error` only marks it as failing. The text looked for is the engine's own:
      // SQLite names the columns of the unique index, PostgreSQL names the index itself.
      EXPECT_NE(r.error.find(db().IsSqlite() ? "UNIQUE constraint failed: shot_media.shot_id, "
                                               "shot_media.role"
                                             : "idx_shot_media_one_approved_per_role"),
                std::string::npos)
          << r.error;
      // A failed sequence is rolled back, so there are no rows to compare.
      continue;
    }
    EXPECT_EQ(r.reasons, c.reasons);
    const std::string shot = shotID(id, 0);
    std::vector<std::string> want_media;
    for (std::size_t slot = 0; slot < c.media.size(); ++slot) {
      const std::string role = c.media[slot].substr(0, c.media[slot].find(' '));
      // The id is built from the role, the first word of the entry, and from its place in the
      // list.
      want_media.push_back(shotMediaID(id, 0, role, static_cast<std::int64_t>(slot)) + " | " +
                           c.media[slot]);
    }
    std::sort(want_media.begin(), want_media.end());
    EXPECT_EQ(rows("SELECT id || ' | ' || role || ' ' || media_asset_id || ' ' || status || ' ' "
                   "|| CAST(display_order AS TEXT) FROM shot_media WHERE shot_id = '" + shot + "'"),
              want_media);
    std::vector<std::string> want_refs;
    for (const std::string& ref : c.references) {
      // Index 0 suffices because no case expects more than one reference. Of two identical
      // references the row with the first one's id remains.
      want_refs.push_back(shotEntityReferenceID(id, 0, 0) + " | " + ref);
    }
    EXPECT_EQ(rows("SELECT id || ' | ' || entity_type || ' ' || entity_id "
                   "FROM shot_entity_references WHERE shot_id = '" + shot + "'"),
              want_refs);
  }
}

// Supplies the engine for the tests above; where the engines differ, a test branches on IsSqlite()
// or IsPostgres().
DR_INSTANTIATE_ENGINE_TESTS(BackfillRunsTest);

}  // namespace
}  // namespace dr::shotmigration
