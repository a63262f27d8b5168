/*
 * Drives RunBackfillCommand over a real database holding two sequences: seq-abc, which verifies,
 * and seq-orphan, which has no user and fails. A run over both therefore ends in kSequencesFailed,
 * and tests that want success restrict the run to seq-abc. Captured collects what the command
 * prints, and a test replaces one of its sinks to cancel the run or to refuse the report.
 */
#include "backend/shotmigration/backfill_command.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/shotmigration/testing/legacy_fixture.h"

namespace dr::shotmigration {
namespace {

namespace fx = testing;

struct Captured {
  std::string out;
  std::string err;
  // The sinks hold `this`, so the Captured object must stay in place and outlive the CommandOutput
  // made from it.
  CommandOutput output(bool progress) {
    return {.out = [this](std::string_view t) -> Status {
              out += t;
              return {};
            },
            .err = [this](std::string_view t) { err += t; },
            .progress = progress};
  }
};

class BackfillCommandTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip in the base's SetUp returns from that function only, so the seeding below has to stop
    // by itself.
    if (IsSkipped()) return;
    ASSERT_TRUE(fx::PrepareShotSchema(db()));
    ASSERT_TRUE(fx::InsertOwners(db(), {"sc1"}));
    fx::LegacySequence ok;
    ok.id = "seq-abc";
    ok.scene_id = "sc1";
    ok.panel_metadata_json = "[{},{}]";
    ASSERT_TRUE(fx::InsertSequence(db(), ok));
    // A copy of `ok` that differs only in its id and blank user, so ownership alone explains why
    // it fails.
    fx::LegacySequence orphan = ok;
    orphan.id = "seq-orphan";
    orphan.user_id = "";
    ASSERT_TRUE(fx::InsertSequence(db(), orphan));
  }
};

TEST_P(BackfillCommandTest, PrintsTheReportProgressAndSummary) {
  Captured io;
  const BackfillCommand command{.dry_run = true, .sequence_ids = {}, .pretty = false};
  const Status st = RunBackfillCommand(db(), command, CancelToken(), io.output(true));
  // A dry run reports failure like a real one: seq-orphan fails although nothing would have been
  // written.
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), kSequencesFailed));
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
  // Replaces the capturing sink. The first text to reach `err` is the progress line of seq-abc, so
  // the token fires between the two sequences; later lines just cancel again.
  output.err = [&io, &cancel](std::string_view t) {
    io.err += t;
    cancel.Cancel();  // after the first progress line
  };
  const Status st = RunBackfillCommand(db(), {}, cancel, output);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "backfill-shots: interrupted");
  EXPECT_TRUE(io.out.starts_with(R"({"dry_run":false,"sequences_scanned":2,"sequences_migrated":1,)"))
      << io.out;
  // seq-orphan shows its own ownership error, not the cancellation text, so these lines equal
  // those of an uninterrupted run. Only the command's error tells the two apart.
  EXPECT_EQ(io.err,
            "[1/2] seq-abc verified, 2 shots\n"
            "[2/2] seq-orphan failed, 0 shots: ownership_unresolved\n"
            "scanned 2: 1 verified, 0 need review, 1 failed\n");
}

// The outcome of a run that went through: success only when every selected sequence was
// verified or needs review; else kSequencesFailed, naming the failed and the unknown ones.
TEST_P(BackfillCommandTest, FailedAndUnknownSequencesMakeTheOutcome) {
  std::vector<std::string> many;
  for (int i = 0; i < 22; ++i) many.push_back(fmt::format("s{:02}", i));
  struct Case {
    std::vector<std::string> sequence_ids;
    const char* error;     // empty: success
    const char* err_line;  // the line before the summary's end, or empty
  };
  // seq-nope is given twice and named once. In the last case both kinds occur: the failed ID makes
  // the error and the missing one moves to `err`.
  const Case cases[] = {
      {{"seq-abc"}, "", ""},
      {{}, "backfill-shots: 1 sequence failed: seq-orphan", ""},
      {{"seq-abc", "seq-nope", "seq-nope", "seq-gone"},
       "backfill-shots: sequences not found: seq-nope, seq-gone",
       ""},
      {{"seq-orphan", "seq-nope"},
       "backfill-shots: 1 sequence failed: seq-orphan",
       "backfill-shots: sequences not found: seq-nope\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sequence_ids));
    Captured io;
    const BackfillCommand command{.dry_run = true, .sequence_ids = c.sequence_ids, .pretty = false};
    const Status st = RunBackfillCommand(db(), command, CancelToken(), io.output(false));
    EXPECT_TRUE(io.out.starts_with(R"({"dry_run":true,)")) << io.out;
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(st) << st.error().message;
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_TRUE(Is(st.error(), kSequencesFailed));
    EXPECT_EQ(st.error().message, c.error);
    // The missing line is written after the summary, so it closes `err`. An empty err_line matches
    // whatever was printed.
    EXPECT_TRUE(io.err.ends_with(c.err_line)) << io.err;
  }
}

TEST_P(BackfillCommandTest, AReportThatCannotBeWrittenFailsTheRun) {
  Captured io;
  CommandOutput output = io.output(false);
  // Only the write fails here; the run itself went through, which is why the summary still appears
  // and the error is not kSequencesFailed.
  output.out = [](std::string_view) -> Status { return Failf("no space left"); };
  const Status st = RunBackfillCommand(
      db(), {.dry_run = true, .sequence_ids = {"seq-abc"}, .pretty = false}, CancelToken(), output);
  ASSERT_FALSE(st);
  EXPECT_FALSE(Is(st.error(), kSequencesFailed));
  EXPECT_EQ(st.error().message, "backfill-shots: write the report: no space left");
  EXPECT_EQ(io.err, "scanned 1: 1 verified, 0 need review, 0 failed\n");
}

TEST_P(BackfillCommandTest, UnlistableSequencesAreOneError) {
  // Without the table the listing itself fails, so RunBackfill returns an error instead of a
  // report and no sequence reaches the progress callback.
  ASSERT_TRUE(db().Exec("DROP TABLE storyboard_sequences"));
  Captured io;
  const Status st = RunBackfillCommand(db(), {}, CancelToken(), io.output(true));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message.starts_with("backfill-shots: ")) << st.error().message;
  // The cause is the engine's own text, so only the table name is looked for, not the full
  // wording.
  EXPECT_NE(st.error().message.find("storyboard_sequences"), std::string::npos);
  EXPECT_EQ(io.out, "");
  EXPECT_EQ(io.err, "");
}

// TEST_P bodies need a parameter to run with; this line supplies the engines.
DR_INSTANTIATE_ENGINE_TESTS(BackfillCommandTest);

}  // namespace
}  // namespace dr::shotmigration
