// backend-admin with the shot backfill, on a fresh SQLite file and a fresh PostgreSQL database
// each: migrate up retires the legacy sequences through 087, and backfill-shots interrupted by
// SIGINT rolls back the sequence in progress and still prints its report.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "backend/admin/testing/admin_tool.h"
#include "backend/db/testing/engine_fixture.h"
#include "backend/shotmigration/ids.h"
#include "backend/shotmigration/testing/legacy_fixture.h"
#include "process/process.h"
#include "process/testing/run_tool.h"

namespace dr {
namespace {

namespace fx = shotmigration::testing;

using Outcome = testing::ToolOutcome;

// Runs the admin tool as a separate process against a prepared database, then checks its exit
// status, its two output streams and the rows it left behind. Each test first migrates to a chosen
// version, inserts legacy sequences through the fixture's own connection, and only then starts the
// run under test. That order matters, because the migrations up to that version must have run
// before the inserts. Expected row counts follow from the number of sequences and panels inserted.
class ShotMigrationE2eTest : public db::testing::EngineTest {
 protected:
  // Only describes the run, without starting it, so a caller can still set a signal or redirect
  // standard output before passing it to RunTool.
  testing::ToolRun tool(std::vector<std::string> args) const {
    return admin::testing::AdminTool(BACKEND_ADMIN_PATH, std::move(args), scratch(), engine());
  }
  Outcome admin(std::vector<std::string> args) { return testing::RunTool(tool(std::move(args))); }

  // backend-admin with `args`, sent SIGINT once `ready` holds.
  Outcome interrupted(std::vector<std::string> args, std::function<bool()> ready) {
    testing::ToolRun run = tool(std::move(args));
    run.signal = SIGINT;
    run.ready = std::move(ready);
    return testing::RunTool(run);
  }

  // The query must alias its result as `n`. A failed query, an empty result or an unreadable value
  // gives -1, which matches no expected count and keeps a `>= 3` wait condition false.
  std::int64_t count(const std::string& sql) {
    auto rows = db().Query(sql);
    return rows && !rows->empty() ? rows->Int(0, "n").value_or(-1) : -1;
  }

  // Returns void because ASSERT_TRUE needs it. Ids start at seq-1000, so they keep four digits for
  // up to 9000 sequences and sort as text in insertion order.
  void insertSequences(int n, int panels) {
    ASSERT_TRUE(fx::InsertOwners(db(), {"sc1"}));
    std::string json = "[";
    // Two panels give [{"acting":"x"},{"acting":"x"}]; zero would give [].
    for (int p = 0; p < panels; ++p) json += p == 0 ? "{\"acting\":\"x\"}" : ",{\"acting\":\"x\"}";
    json += "]";
    for (int i = 0; i < n; ++i) {
      fx::LegacySequence s;
      s.id = "seq-" + std::to_string(1000 + i);
      s.scene_id = "sc1";
      s.panel_metadata_json = json;
      s.art_direction = "noir";
      ASSERT_TRUE(fx::InsertSequence(db(), s));
    }
  }
};

TEST_P(ShotMigrationE2eTest, MigrateUpRetiresTheLegacySequences) {
  // Stops before the retirement so that legacy rows exist when the second migrate up reaches it.
  Outcome first = admin({"migrate", "up", "--to", "071_add_cutover_state_and_generation_preferences"});
  ASSERT_EQ(first.status, 0) << first.err;
  insertSequences(3, 2);
  // The blank owner makes this one of the three sequences unverified, hence 2 canonical and 1
  // unverified below.
  ASSERT_TRUE(db().Exec("UPDATE storyboard_sequences SET user_id = '' WHERE id = 'seq-1002'"));

  Outcome up = admin({"migrate", "up"});
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_NE(up.err.find("Legacy sequence retirement: 2 canonical, 1 unverified sequences retired\n"),
            std::string::npos)
      << up.err;
  EXPECT_NE(up.err.find("applied 087_retire_legacy_storyboard_sequences in "), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM storyboard_sequences WHERE deleted_at IS NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM storyboards WHERE cutover_state = 'canonical' "
                  "AND art_direction = 'noir'"),
            2);
  // Two canonical sequences of two panels each; the unverified one contributes no shots.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM shots"), 4);
}

// Expects text ending in a newline and drops that last character first, otherwise the search would
// find it and return an empty line. "a\nb\n" becomes "a\nb" and yields "b"; empty text yields "".
std::string lastLine(const std::string& text) {
  const std::string_view body =
      std::string_view(text).substr(0, text.empty() ? 0 : text.size() - 1);
  const std::size_t start = body.rfind('\n');
  return std::string(start == std::string_view::npos ? body : body.substr(start + 1));
}

// 0 only when every selected sequence was verified or needs review; 2 when the run went through
// with failed or unknown sequences, named on standard error; 1 when it could not complete.
TEST_P(ShotMigrationE2eTest, ExitStatusTellsHowTheRunEnded) {
  ASSERT_EQ(admin({"migrate", "up", "--to", "067_pricing_catalog_dedupe_and_pk"}).status, 0);
  insertSequences(2, 1);
  // Without the shot tables every sequence fails.
  const Outcome no_tables = admin({"backfill-shots", "--dry-run"});
  EXPECT_EQ(no_tables.status, 2) << no_tables.err;
  EXPECT_EQ(lastLine(no_tables.err), "backfill-shots: 2 sequences failed: seq-1000, seq-1001")
      << no_tables.err;

  ASSERT_EQ(
      admin({"migrate", "up", "--to", "071_add_cutover_state_and_generation_preferences"}).status,
      0);
  // From here seq-1001 fails while seq-1000 still verifies, so the selection alone decides the
  // status.
  ASSERT_TRUE(db().Exec("UPDATE storyboard_sequences SET user_id = '' WHERE id = 'seq-1001'"));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* last_line;
  };
  // An empty selection covers both sequences. In the last case seq-1000 verifies, yet the unknown
  // id still turns the status into 2.
  const Case cases[] = {
      {{"--sequence", "seq-1000"}, 0, "scanned 1: 1 verified, 0 need review, 0 failed"},
      {{}, 2, "backfill-shots: 1 sequence failed: seq-1001"},
      {{"--sequence", "seq-1000", "--sequence", "seq-nope"},
       2,
       "backfill-shots: sequences not found: seq-nope"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"backfill-shots", "--dry-run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = admin(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(lastLine(run.err), c.last_line) << run.err;
    // The report reaches standard output even when the status is 2.
    EXPECT_TRUE(run.out.starts_with(R"({"dry_run":true,)")) << run.out;
  }

  // A report that cannot be written: the run did not reach its reader.
  testing::ToolRun full = tool({"backfill-shots", "--dry-run", "--sequence", "seq-1000"});
  // This device accepts the open but fails writes with ENOSPC, so a selection that exited with 0
  // above now ends with 1.
  full.stdout_file = "/dev/full";
  const Outcome lost = testing::RunTool(full);
  EXPECT_EQ(lost.status, 1) << lost.err;
  EXPECT_EQ(lastLine(lost.err),
            "backfill-shots: write the report: write standard output: No space left on device");
}

TEST_P(ShotMigrationE2eTest, SigintRollsBackTheCurrentSequenceAndPrintsTheReport) {
  ASSERT_EQ(admin({"migrate", "up", "--to", "071_add_cutover_state_and_generation_preferences"}).status, 0);
  // Enough work that the signal should arrive before the run finishes; the check that audits stay
  // below this number fails if it doesn't.
  constexpr int kSequences = 400;
  insertSequences(kSequences, 12);
  // Waits for three audit rows seen from the test's own connection, so some sequences are already
  // committed when the signal is sent.
  const Outcome run = interrupted({"backfill-shots"}, [this] {
    return count("SELECT COUNT(*) AS n FROM shot_migration_audits") >= 3;
  });
  EXPECT_EQ(run.status, 1) << run.err;
  // The scanned count covers all 400 selected sequences, including those the interruption kept
  // from being committed.
  EXPECT_TRUE(run.out.starts_with(R"({"dry_run":false,"sequences_scanned":400,)")) << run.out;
  EXPECT_NE(run.err.find("backfill-shots: interrupted\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("scanned 400: "), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(R"("error":"context canceled")"), std::string::npos);
  // Every sequence is whole or absent: committed ones have all their shots.
  const std::int64_t audits = count("SELECT COUNT(*) AS n FROM shot_migration_audits");
  EXPECT_GE(audits, 3);
  EXPECT_LT(audits, kSequences);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM storyboards"), audits);
  // With 5 audits, for example, there must be 5 storyboards and 60 shots; a partly written
  // sequence would break the equality.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM shots"), audits * 12);
  // The report's verified count must agree with what was actually committed.
  EXPECT_NE(run.out.find("\"verified\":" + std::to_string(audits) + ","), std::string::npos)
      << run.out.substr(0, 200);
}

DR_INSTANTIATE_ENGINE_TESTS(ShotMigrationE2eTest);

}  // namespace
}  // namespace dr
