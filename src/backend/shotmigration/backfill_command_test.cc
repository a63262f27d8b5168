#include "backend/shotmigration/backfill_command.h"

#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/shotmigration/testing/legacy_fixture.h"

namespace dr::shotmigration {
namespace {

namespace fx = testing;

struct Captured {
  std::string out;
  std::string err;
  CommandOutput output(bool progress) {
    return {.out = [this](std::string_view t) { out += t; },
            .err = [this](std::string_view t) { err += t; },
            .progress = progress};
  }
};

class BackfillCommandTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(fx::PrepareShotSchema(db()));
    ASSERT_TRUE(fx::InsertOwners(db(), {"sc1"}));
    fx::LegacySequence ok;
    ok.id = "seq-abc";
    ok.scene_id = "sc1";
    ok.panel_metadata_json = "[{},{}]";
    ASSERT_TRUE(fx::InsertSequence(db(), ok));
    fx::LegacySequence orphan = ok;
    orphan.id = "seq-orphan";
    orphan.user_id = "";
    ASSERT_TRUE(fx::InsertSequence(db(), orphan));
  }
};

TEST_P(BackfillCommandTest, PrintsTheReportProgressAndSummary) {
  Captured io;
  const BackfillCommand command{.dry_run = true, .sequence_ids = {}, .pretty = false};
  EXPECT_TRUE(RunBackfillCommand(db(), command, CancelToken(), io.output(true)));
  EXPECT_TRUE(io.out.starts_with(R"({"dry_run":true,"sequences_scanned":2,)")) << io.out;
  EXPECT_TRUE(io.out.ends_with("}\n"));
  EXPECT_EQ(io.err,
            "[1/2] seq-abc verified, 2 shots\n"
            "[2/2] seq-orphan failed, 0 shots: ownership_unresolved\n"
            "scanned 2: 1 verified, 0 need review, 1 failed\n");
  auto left = db().Query("SELECT COUNT(*) AS n FROM shots");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->Int(0, "n"), 0) << "a dry run writes nothing";
}

TEST_P(BackfillCommandTest, PrettyAndRestricted) {
  Captured io;
  const BackfillCommand command{.dry_run = false, .sequence_ids = {"seq-abc"}, .pretty = true};
  EXPECT_TRUE(RunBackfillCommand(db(), command, CancelToken(), io.output(false)));
  EXPECT_TRUE(io.out.starts_with("{\n  \"dry_run\": false,\n  \"sequences_scanned\": 1,")) << io.out;
  EXPECT_EQ(io.err, "scanned 1: 1 verified, 0 need review, 0 failed\n");
}

// Interrupted after the first sequence: its work stays, the rest fail, the report is printed
// and the command still fails.
TEST_P(BackfillCommandTest, InterruptedRunStillPrintsItsReport) {
  Captured io;
  const CancelToken cancel;
  CommandOutput output = io.output(true);
  output.err = [&io, &cancel](std::string_view t) {
    io.err += t;
    cancel.Cancel();  // after the first progress line
  };
  const Status st = RunBackfillCommand(db(), {}, cancel, output);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "backfill-shots: interrupted");
  EXPECT_TRUE(io.out.starts_with(R"({"dry_run":false,"sequences_scanned":2,"sequences_migrated":1,)"))
      << io.out;
  EXPECT_EQ(io.err,
            "[1/2] seq-abc verified, 2 shots\n"
            "[2/2] seq-orphan failed, 0 shots: ownership_unresolved\n"
            "scanned 2: 1 verified, 0 need review, 1 failed\n");
}

TEST_P(BackfillCommandTest, UnlistableSequencesAreOneError) {
  ASSERT_TRUE(db().Exec("DROP TABLE storyboard_sequences"));
  Captured io;
  const Status st = RunBackfillCommand(db(), {}, CancelToken(), io.output(true));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message.starts_with("backfill-shots: ")) << st.error().message;
  EXPECT_NE(st.error().message.find("storyboard_sequences"), std::string::npos);
  EXPECT_EQ(io.out, "");
  EXPECT_EQ(io.err, "");
}

DR_INSTANTIATE_ENGINE_TESTS(BackfillCommandTest);

}  // namespace
}  // namespace dr::shotmigration
