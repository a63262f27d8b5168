#include "backend/shotmigration/backfill_command.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <algorithm>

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

  std::string target() const {
    return engine() == db::Engine::kSqlite ? "sqlite://" + scratch().target() : scratch().target();
  }
};

TEST_P(BackfillCommandTest, PrintsTheReportProgressAndSummary) {
  Captured io;
  BackfillCommand command{.dry_run = true, .sequence_ids = {}, .database = target(), .pretty = false};
  EXPECT_EQ(RunBackfillCommand(command, CancelToken(), io.output(true)), 0);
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
  BackfillCommand command{.dry_run = false, .sequence_ids = {"seq-abc"}, .database = target(),
                          .pretty = true};
  EXPECT_EQ(RunBackfillCommand(command, CancelToken(), io.output(false)), 0);
  EXPECT_TRUE(io.out.starts_with("{\n  \"dry_run\": false,\n  \"sequences_scanned\": 1,")) << io.out;
  EXPECT_EQ(io.err, "scanned 1: 1 verified, 0 need review, 0 failed\n");
}

TEST_P(BackfillCommandTest, InterruptedRunStillPrintsItsReport) {
  Captured io;
  const CancelToken cancel;
  cancel.Cancel();
  BackfillCommand command{.dry_run = false, .sequence_ids = {}, .database = target(), .pretty = false};
  EXPECT_EQ(RunBackfillCommand(command, cancel, io.output(false)), 1);
  // A token cancelled before the start stops the listing itself.
  EXPECT_EQ(io.out, "");
  EXPECT_EQ(io.err, "backfill-shots: context canceled\n");
}

// The subcommand as registered on an application: flags parsed, report on standard output.
TEST_P(BackfillCommandTest, RegisteredSubcommand) {
  CLI::App app("backend-admin");
  int status = -1;
  AddBackfillShotsCommand(app, CancelToken(), status);
  std::vector<std::string> args = {"backfill-shots", "--dry-run", "--sequence", "seq-orphan",
                                   "--sequence",     "seq-abc",   "--pretty",   "--database",
                                   target()};
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  ::testing::internal::CaptureStdout();
  try {
    app.parse(args);
  } catch (const CLI::Error& e) {
    ADD_FAILURE() << e.what();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(out.starts_with("{\n  \"dry_run\": true,\n  \"sequences_scanned\": 2,")) << out;
}

DR_INSTANTIATE_ENGINE_TESTS(BackfillCommandTest);

TEST(BackfillCommandErrorsTest, UnlistableSequencesAreOneLine) {
  auto scratch = db::testing::ScratchDatabase::Create(db::Engine::kSqlite);
  ASSERT_TRUE(scratch);
  Captured io;
  BackfillCommand command{.dry_run = false, .sequence_ids = {}, .database = scratch->target(),
                          .pretty = false};
  EXPECT_EQ(RunBackfillCommand(command, CancelToken(), io.output(true)), 1);
  EXPECT_EQ(io.out, "");
  EXPECT_EQ(io.err, "backfill-shots: no such table: storyboard_sequences\n");
}

}  // namespace
}  // namespace dr::shotmigration
