/*
 * Runs backfill-shots through RunAdmin against a real database and checks status, output text and
 * the rows left behind. The fixture seeds three legacy sequences for each test, and its admin()
 * helper adds the program name and the database option around the arguments under test. The tests
 * then look at the captured streams and query the same database directly.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "backend/admin/admin.h"
#include "backend/admin/testing/admin_tool.h"
#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/migration.h"
#include "backend/shotmigration/testing/legacy_fixture.h"

namespace dr::admin {
namespace {

namespace fx = shotmigration::testing;

class BackfillShotsCommandTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the seeding
    // would go on.
    if (IsSkipped()) return;
    ASSERT_TRUE(fx::PrepareShotSchema(db()));
    ASSERT_TRUE(fx::InsertOwners(db(), {"sc1"}));
    for (const char* id : {"seq-a", "seq-b", "seq-c"}) {
      fx::LegacySequence s;
      s.id = id;
      s.scene_id = "sc1";
      // One panel entry per sequence; the real run below turns the three sequences into three
      // shots.
      s.panel_metadata_json = "[{}]";
      ASSERT_TRUE(fx::InsertSequence(db(), s));
    }
  }

  // The command line after "backend-admin", with --database pointing at the test's database.
  int admin(std::vector<std::string> args) {
    args.insert(args.begin(), "backend-admin");
    // Added after the subcommand, which works because RunAdmin lets app options fall through.
    args.push_back("--database");
    args.push_back(testing::DatabaseOption(scratch(), engine()));
    const AdminEnvironment env{.out = out_, .err = err_, .database_url = "", .cancel = {},
                               .registry = migrations::Registry()};
    return RunAdmin(args, env);
  }

  // Both streams collect over the whole test, so a second admin() call would append to the first
  // one's text.
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_P(BackfillShotsCommandTest, DryRunOfTwoSequences) {
  ASSERT_EQ(admin({"backfill-shots", "--dry-run", "--sequence", "seq-c", "--sequence", "seq-a",
                   "--pretty"}),
            0)
      << err_.str();
  EXPECT_TRUE(out_.str().starts_with("{\n  \"dry_run\": true,\n  \"sequences_scanned\": 2,"))
      << out_.str();
  EXPECT_EQ(err_.str(), "scanned 2: 2 verified, 0 need review, 0 failed\n");
  // The report counts two verified sequences, yet no shot may remain, since a dry run rolls each
  // one back.
  auto shots = db().Query("SELECT COUNT(*) AS n FROM shots");
  ASSERT_TRUE(shots);
  EXPECT_EQ(shots->Int(0, "n"), 0);
}

TEST_P(BackfillShotsCommandTest, RealRun) {
  ASSERT_EQ(admin({"backfill-shots"}), 0) << err_.str();
  EXPECT_TRUE(out_.str().starts_with(R"({"dry_run":false,"sequences_scanned":3,)")) << out_.str();
  auto shots = db().Query("SELECT COUNT(*) AS n FROM shots");
  ASSERT_TRUE(shots);
  EXPECT_EQ(shots->Int(0, "n"), 3);
}

TEST_P(BackfillShotsCommandTest, OneIdPerSequenceFlag) {
  // The stray seq-b is a usage error, hence status 1 and no report, not a run over two sequences.
  EXPECT_EQ(admin({"backfill-shots", "--sequence", "seq-a", "seq-b"}), 1);
  EXPECT_EQ(out_.str(), "");
}

TEST_P(BackfillShotsCommandTest, UnlistableSequencesFailWithOneLine) {
  // With the table gone the run cannot list its sequences, which is a failure of the whole run (1)
  // and not of single sequences (2).
  ASSERT_TRUE(db().Exec("DROP TABLE storyboard_sequences"));
  EXPECT_EQ(admin({"backfill-shots"}), 1);
  EXPECT_EQ(out_.str(), "");
  const std::string err = err_.str();
  EXPECT_TRUE(err.starts_with("backfill-shots: ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

DR_INSTANTIATE_ENGINE_TESTS(BackfillShotsCommandTest);

}  // namespace
}  // namespace dr::admin
