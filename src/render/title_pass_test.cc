/*
 * Runs the title pass against real shell scripts in place of the title runner. The fixture sets up
 * a recording script and three titles, and steers the script through environment variables that
 * have to reach the child process. The tests then read back the log, the kept input and the
 * written files to see which runs took place, and check the error text for failing runs, relative
 * runner paths and hanging runners.
 */
#include "render/title_pass.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "render/testing/scratch_dir.h"
#include "render/title_json.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

// Records every call in $TITLE_LOG (its argument and the telemetry switch), keeps its input
// beside the file it writes, and exits with $TITLE_FAIL_STATUS for the file named
// $TITLE_FAIL_FILE.
constexpr const char* kRecordingRunner = R"sh(#!/bin/sh
echo "$1 $HYPERFRAMES_NO_TELEMETRY" >> "$TITLE_LOG"
cat > "$1.json"
echo "some chatter on standard output"
echo "and on standard error" >&2
if [ "$(basename "$1")" = "$TITLE_FAIL_FILE" ]; then exit "$TITLE_FAIL_STATUS"; fi
echo movie > "$1"
)sh";

MotionTitle titleWithText(std::string text) {
  MotionTitle title;
  title.text = std::move(text);
  title.entrance = "rise";
  title.color = "#ffffff";
  title.align = "center";
  title.width = 640;
  title.height = 360;
  title.size = 40;
  title.duration = 2;
  title.opacity = 1;
  return title;
}

class TitlePassTest : public ::testing::Test {
 protected:
  // The telemetry switch starts as 0 in the test's own environment, so a 1 in the log must come
  // from the pass. The titles directory is made here because the pass writes into it without
  // creating it.
  void SetUp() override {
    runner_ = dir_.Write("runner.sh", kRecordingRunner, fs::perms::owner_all);
    fs::create_directory(dir_ / "titles");
    ::setenv("TITLE_LOG", (dir_ / "calls").c_str(), 1);
    ::setenv("TITLE_FAIL_FILE", "none", 1);
    ::setenv("TITLE_FAIL_STATUS", "0", 1);
    ::setenv("HYPERFRAMES_NO_TELEMETRY", "0", 1);
    for (const char* text : {"One", "Two <2>", "Three"}) titles_.add(titleWithText(text));
  }
  // The environment belongs to the whole process, so leftovers would reach later tests.
  void TearDown() override {
    for (const char* name :
         {"TITLE_LOG", "TITLE_FAIL_FILE", "TITLE_FAIL_STATUS", "HYPERFRAMES_NO_TELEMETRY"}) {
      ::unsetenv(name);
    }
  }

  std::string titleFile(int n) const {
    return dir_ / ("titles/motion-" + std::to_string(n) + ".mov");
  }

  ScratchDir dir_;
  std::string runner_;
  MotionPass titles_;
};

TEST_F(TitlePassTest, RunsTheRunnerOncePerTitleWithItsJsonAndTheTelemetrySwitch) {
  ASSERT_TRUE(renderLocal(titles_, CancelToken(), dir_ / "titles", runner_));
  // One line per run, in title order: the file path, then the switch as the script saw it.
  EXPECT_EQ(ReadWholeFile(dir_ / "calls"),
            titleFile(0) + " 1\n" + titleFile(1) + " 1\n" + titleFile(2) + " 1\n");
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(ReadWholeFile(titleFile(n) + ".json"), *motionTitleJson(titles_.titles[n]));
    EXPECT_EQ(ReadWholeFile(titleFile(n)), "movie\n");
  }
  // The comparison above uses the same function as the pass, so this one checks the escaped text
  // literally.
  EXPECT_NE(ReadWholeFile(titleFile(1) + ".json").find(R"("Two \u003c2\u003e")"),
            std::string::npos);
}

TEST_F(TitlePassTest, FirstFailingTitleStopsThePass) {
  ::setenv("TITLE_FAIL_FILE", "motion-1.mov", 1);
  ::setenv("TITLE_FAIL_STATUS", "2", 1);
  const Status status = renderLocal(titles_, CancelToken(), dir_ / "titles", runner_);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "could not render title 2: exit status 2");
  // The script logs before it fails, so the failing second run is in the log and the third is not.
  EXPECT_EQ(ReadWholeFile(dir_ / "calls"), titleFile(0) + " 1\n" + titleFile(1) + " 1\n");
  EXPECT_TRUE(fs::exists(titleFile(0)));
  EXPECT_FALSE(fs::exists(titleFile(2) + ".json"));
}

TEST_F(TitlePassTest, RunnerPathMustBeAbsoluteWhenThereAreTitles) {
  for (const std::string runner : {"", "runner.sh", "./runner.sh"}) {
    const Status status = renderLocal(titles_, CancelToken(), dir_ / "titles", runner);
    ASSERT_FALSE(status) << runner;
    EXPECT_EQ(status.error().message, "Motion needs an absolute renderer path") << runner;
  }
  EXPECT_FALSE(fs::exists(dir_ / "calls"));
  // The same kind of relative path is accepted when there is nothing to render.
  EXPECT_TRUE(renderLocal(MotionPass{}, CancelToken(), dir_ / "titles", "runner.sh"));
}

TEST_F(TitlePassTest, RunnerThatCannotFinishIsKilled) {
  // With exec, sleep takes the shell's place, so the kill ends the sleep itself and leaves no
  // child behind.
  const std::string hanging =
      dir_.Write("hang.sh", "#!/bin/sh\nexec sleep 30\n", fs::perms::owner_all);
  struct Case {
    const char* name;
    bool cancelled;
    std::string message;
  };
  const Case cases[] = {
      {"time limit", false, "could not render title 1: signal: killed"},
      {"cancelled run", true, "could not render title 1: context canceled"},
  };
  for (const Case& c : cases) {
    CancelToken cancel;
    // Cancelled before the pass starts. The 100 ms limit applies here too, yet the message must
    // name the cancellation.
    if (c.cancelled) cancel.Cancel();
    const Status status = renderLocal(titles_, cancel, dir_ / "titles", hanging, RunProcess,
                                      std::chrono::milliseconds(100));
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace dr
