// The encoder choice against a stand-in FFmpeg run as a real child process: the order of
// preference, the deadline, the cache, the setting, macOS and cancellation.
#include "render/encoder_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "render/testing/scratch_dir.h"
#include "render/testing/stand_in_ffmpeg.h"

namespace dr {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::StandInCalls;
using testing::StandInFFmpeg;
using ::testing::StartsWith;

// The preference order, which is also the order testedEncoders reports in, so expected lists must
// be written in it.
const std::vector<std::string> kAllGpus = {"h264_nvenc", "h264_qsv", "h264_vaapi"};

// The encoders whose test encode a stand-in was asked for, in the order of the calls' names.
std::vector<std::string> testedEncoders(const std::vector<std::string>& calls) {
  std::vector<std::string> tested;
  // The tests run at once and may be logged in either order. Looping over the names first gives
  // the result a fixed order, and an encoder tested twice would appear twice.
  for (const std::string& gpu : kAllGpus) {
    for (const std::string& call : calls) {
      // The null muxer marks a test encode and keeps the "-encoders" call out. The spaces around
      // both patterns make them match whole arguments.
      if (call.find(" -f null ") != std::string::npos &&
          call.find(" " + gpu + " ") != std::string::npos) {
        tested.push_back(gpu);
      }
    }
  }
  return tested;
}

// Gives each test a scratch directory with a render node in it, so VA-API is a candidate unless a
// test removes the node.
class EncoderProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "dri");
    // An empty ordinary file is enough: the node is found by its name.
    dir_.Write("dri/renderD128", "");
  }

  // Fixes the platform, so the Linux rules are tested on a Mac too. The cache directory is only
  // named here, not created, which lets tests check that a run left none behind.
  EncoderProbeSettings settings() const {
    EncoderProbeSettings s;
    s.platform = Platform::kLinux;
    s.cacheDirectory = dir_ / "cache";
    s.renderNodes = dir_ / "dri";
    return s;
  }

  // Uses the real process runner, so deadlines and exit statuses come from actual child processes.
  static VideoEncoderChoice choose(const std::string& ffmpeg, const EncoderProbeSettings& s,
                                   const CancelToken& cancel = CancelToken()) {
    return chooseVideoEncoder(RunProcess, ffmpeg, cancel, s);
  }

  ScratchDir dir_;
};

TEST_F(EncoderProbeTest, TheFirstListedGpuEncoderWhoseTestPassesIsChosen) {
  struct Case {
    const char* name;
    std::vector<std::string> listed;
    std::map<std::string, std::string> tests;
    std::string chosen;
    std::vector<std::string> tested;
  };
  // An encoder absent from `tests` passes its test encode, so {} means that every listed one
  // works.
  const Case cases[] = {
      {"all pass", kAllGpus, {}, "h264_nvenc", kAllGpus},
      {"nvenc fails", kAllGpus, {{"h264_nvenc", "fail"}}, "h264_qsv", kAllGpus},
      {"only vaapi passes",
       kAllGpus,
       {{"h264_nvenc", "fail"}, {"h264_qsv", "fail"}},
       "h264_vaapi",
       kAllGpus},
      {"an encoder FFmpeg lacks is not tried", {"h264_vaapi"}, {}, "h264_vaapi", {"h264_vaapi"}},
      {"none listed", {}, {}, "libx264", {}},
      {"all fail",
       kAllGpus,
       {{"h264_nvenc", "fail"}, {"h264_qsv", "fail"}, {"h264_vaapi", "fail"}},
       "libx264",
       kAllGpus},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string ffmpeg = StandInFFmpeg{c.listed, c.tests}.WriteTo(dir);
    EncoderProbeSettings s = settings();
    // A cache of its own for each case, so that no answer stored by an earlier case can stand in
    // for a probe.
    s.cacheDirectory = dir / "cache";
    const VideoEncoderChoice choice = choose(ffmpeg, s);
    EXPECT_EQ(choice.encoder.name, c.chosen) << c.name << ": " << choice.reason;
    EXPECT_TRUE(choice.probed) << c.name;
    const std::vector<std::string> calls = StandInCalls(ffmpeg);
    // Stops here when nothing was started, since front() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty()) << c.name;
    EXPECT_EQ(calls.front(), "-hide_banner -nostdin -encoders") << c.name;
    // All listed candidates are tested even when h264_nvenc passes, because the tests start
    // together and not one after another.
    EXPECT_EQ(testedEncoders(calls), c.tested) << c.name;
  }
}

TEST_F(EncoderProbeTest, TheTestEncodeUsesTheRendersOptionsAndVaapiItsRenderNode) {
  // The two preferred encoders fail so that VA-API, the one that needs a device and an upload
  // filter, is chosen.
  const std::string ffmpeg =
      StandInFFmpeg{kAllGpus, {{"h264_nvenc", "fail"}, {"h264_qsv", "fail"}}}.WriteTo(dir_);
  const VideoEncoderChoice choice = choose(ffmpeg, settings());
  ASSERT_EQ(choice.encoder.name, "h264_vaapi");
  EXPECT_THAT(choice.encoder.options, Contains("vaapi=dr:" + (dir_ / "dri") + "/renderD128"));
  EXPECT_EQ(choice.encoder.upload, "format=nv12,hwupload");
  EXPECT_EQ(choice.reason,
            "h264_vaapi passed its test encode; h264_nvenc failed its test encode: exit status 1 "
            "(Cannot open h264_nvenc); h264_qsv failed its test encode: exit status 1 (Cannot "
            "open h264_qsv)");
  std::string vaapi_test;
  for (const std::string& call : StandInCalls(ffmpeg)) {
    if (call.find("h264_vaapi") != std::string::npos) vaapi_test = call;
  }
  // Each option brings its own leading space, so the joined text fits directly between "-frames:v
  // 5" and " -f null -".
  std::string options;
  for (const std::string& option : choice.encoder.options) options += " " + option;
  // The options are taken from the choice itself, so a test encode that used others than the
  // render gets would not match.
  EXPECT_EQ(vaapi_test,
            "-hide_banner -v error -nostdin -f lavfi -i color=c=black:s=320x240:r=30 "
            "-filter_complex [0:v]format=nv12,hwupload[v] -map [v] -frames:v 5" +
                options + " -f null -");
}

TEST_F(EncoderProbeTest, WithoutARenderNodeVaapiIsNotTried) {
  fs::remove(dir_ / "dri/renderD128");
  const std::string ffmpeg =
      StandInFFmpeg{kAllGpus, {{"h264_nvenc", "fail"}, {"h264_qsv", "fail"}}}.WriteTo(dir_);
  const VideoEncoderChoice choice = choose(ffmpeg, settings());
  EXPECT_EQ(choice.encoder.name, "libx264");
  EXPECT_THAT(choice.reason, HasSubstr("h264_vaapi: no render node in " + (dir_ / "dri")));
  EXPECT_EQ(testedEncoders(StandInCalls(ffmpeg)),
            (std::vector<std::string>{"h264_nvenc", "h264_qsv"}));
}

TEST_F(EncoderProbeTest, AHangingTestIsStoppedAtTheDeadline) {
  // One encoder fails, one hangs and one passes, so the choice has to outlast the hang and still
  // use the pass.
  const std::string ffmpeg =
      StandInFFmpeg{kAllGpus, {{"h264_nvenc", "fail"}, {"h264_qsv", "hang"}}}.WriteTo(dir_);
  EncoderProbeSettings s = settings();
  s.deadline = std::chrono::milliseconds(300);
  const VideoEncoderChoice choice = choose(ffmpeg, s);
  EXPECT_EQ(choice.encoder.name, "h264_vaapi");
  EXPECT_THAT(choice.reason, HasSubstr("h264_qsv failed its test encode: no answer within 300 ms"));

  // The hang counts as a failure: the next render neither waits nor asks.
  const VideoEncoderChoice again = choose(ffmpeg, s);
  EXPECT_EQ(again.encoder.name, "h264_vaapi");
  EXPECT_FALSE(again.probed);
}

TEST_F(EncoderProbeTest, TheCacheAnswersUntilFFmpegChanges) {
  // One failure and one pass, so the entry holds both kinds of result.
  const std::string ffmpeg = StandInFFmpeg{kAllGpus, {{"h264_nvenc", "fail"}}}.WriteTo(dir_);
  const VideoEncoderChoice first = choose(ffmpeg, settings());
  EXPECT_EQ(first.encoder.name, "h264_qsv");
  EXPECT_TRUE(first.probed);
  const std::size_t asked = StandInCalls(ffmpeg).size();

  const VideoEncoderChoice second = choose(ffmpeg, settings());
  EXPECT_EQ(second.encoder.name, "h264_qsv");
  EXPECT_FALSE(second.probed);
  // Counting the calls proves that no process was started, independently of what `probed` claims.
  EXPECT_EQ(StandInCalls(ffmpeg).size(), asked);
  // The cached reason names the failure without the exit status and diagnostics that a fresh one
  // carries.
  EXPECT_EQ(second.reason,
            "h264_qsv passed its test encode (cached); h264_nvenc failed its test encode (cached)");

  // A new FFmpeg at the same path (here: the same program with a new modification time).
  fs::last_write_time(ffmpeg, fs::last_write_time(ffmpeg) + std::chrono::seconds(5));
  const VideoEncoderChoice third = choose(ffmpeg, settings());
  EXPECT_TRUE(third.probed);
  const std::vector<std::string> calls = StandInCalls(ffmpeg);
  ASSERT_GT(calls.size(), asked);
  // The first call after the change is the listing, so the new modification time discards the
  // whole entry and not just the test results.
  EXPECT_EQ(calls[asked], "-hide_banner -nostdin -encoders");
}

TEST_F(EncoderProbeTest, AFailedTestIsBelievedForADay) {
  const std::string ffmpeg = StandInFFmpeg{kAllGpus, {{"h264_nvenc", "fail"}}}.WriteTo(dir_);
  // A fixed time, 20000 whole days after the clock's epoch, makes the ages below exact whatever
  // the real date.
  const auto day_one = std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000));
  struct Case {
    std::chrono::hours later;
    bool probed;
  };
  EncoderProbeSettings s = settings();
  s.now = day_one;
  ASSERT_EQ(choose(ffmpeg, s).encoder.name, "h264_qsv");
  // The order matters. If the 23-hour run renewed the failure's stored time, the failure would be
  // only 2 hours old at 25 hours and the second case would see no probe.
  for (const Case& c : {Case{std::chrono::hours(23), false}, Case{std::chrono::hours(25), true}}) {
    const std::size_t asked = StandInCalls(ffmpeg).size();
    s.now = day_one + c.later;
    const VideoEncoderChoice choice = choose(ffmpeg, s);
    EXPECT_EQ(choice.probed, c.probed) << c.later.count();
    EXPECT_EQ(choice.encoder.name, "h264_qsv");
    // Only NVENC, which failed, is asked again: the list and qsv's pass are kept.
    const std::vector<std::string> calls = StandInCalls(ffmpeg);
    // The calls made by this choice alone: the log keeps growing, so the first `asked` entries
    // belong to earlier runs.
    const std::vector<std::string> now(calls.begin() + static_cast<std::ptrdiff_t>(asked),
                                       calls.end());
    EXPECT_EQ(testedEncoders(now),
              c.probed ? std::vector<std::string>{"h264_nvenc"} : std::vector<std::string>{});
    // testedEncoders ignores the listing call, so the total is checked as well: one call means
    // that the list was not asked for again.
    EXPECT_EQ(now.size(), c.probed ? 1u : 0u);
  }
}

TEST_F(EncoderProbeTest, ACacheThatCannotBeUsedOnlyCostsAProbe) {
  struct Case {
    const char* name;
    std::string cacheDirectory;
    std::string reasonHas;
  };
  // A path below an ordinary file cannot be created by any user, whereas denied permissions would
  // not stop root.
  const std::string file = dir_.Write("not-a-directory", "x");
  const Case cases[] = {
      {"directory is a file", file + "/cache", "could not create " + file + "/cache"},
      {"no cache", "", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string ffmpeg = StandInFFmpeg{kAllGpus, {}}.WriteTo(dir);
    EncoderProbeSettings s = settings();
    s.cacheDirectory = c.cacheDirectory;
    // The second round shows that nothing was remembered: it has to probe again and reach the same
    // choice.
    for (int render = 0; render < 2; ++render) {
      const VideoEncoderChoice choice = choose(ffmpeg, s);
      EXPECT_EQ(choice.encoder.name, "h264_nvenc") << c.name;
      EXPECT_TRUE(choice.probed) << c.name;
      // HasSubstr("") matches any text, so the case without a cache leaves the reason unchecked.
      EXPECT_THAT(choice.reason, HasSubstr(c.reasonHas)) << c.name;
    }
  }
}

TEST_F(EncoderProbeTest, ADamagedCacheEntryIsReplaced) {
  const std::string ffmpeg = StandInFFmpeg{kAllGpus, {}}.WriteTo(dir_);
  ASSERT_TRUE(choose(ffmpeg, settings()).probed);
  const std::vector<std::string> entries = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_ / "cache")) found.push_back(e.path());
    return found;
  }();
  // Exactly one file must exist, as entries[0] is the one damaged below.
  ASSERT_EQ(entries.size(), 1u);
  const std::string whole = ReadWholeFile(entries[0]);
  // Text that is no entry, an entry cut short by 3 bytes, and a whole entry followed by one
  // malformed line. Each must be rejected entirely, even where most lines still read well.
  for (const std::string& damaged : {std::string("garbage\n"), whole.substr(0, whole.size() - 3),
                                     whole + "tested h264_qsv perhaps 12\n"}) {
    // The temporary stream is closed at the end of this statement, so the damaged text is on disk
    // before the next choice reads it.
    std::ofstream(entries[0], std::ios::trunc) << damaged;
    EXPECT_TRUE(choose(ffmpeg, settings()).probed) << damaged;
    // The second choice reads the entry that the first one wrote over the damage.
    EXPECT_FALSE(choose(ffmpeg, settings()).probed) << damaged;
  }
}

TEST_F(EncoderProbeTest, RendersProbingAtOnceLeaveOneWholeEntry) {
  const std::string ffmpeg = StandInFFmpeg{kAllGpus, {{"h264_nvenc", "fail"}}}.WriteTo(dir_);
  // Sized before the threads start, so each writes its own element and the vector never moves.
  std::vector<std::string> chosen(6);
  std::vector<std::thread> renders;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    // `i` is captured by value because the loop changes it while the threads run. The rest may be
    // references, since every thread is joined before they go out of scope.
    renders.emplace_back([&, i] { chosen[i] = choose(ffmpeg, settings()).encoder.name; });
  }
  for (std::thread& t : renders) t.join();
  EXPECT_EQ(chosen, std::vector<std::string>(6, "h264_qsv"));
  const VideoEncoderChoice after = choose(ffmpeg, settings());
  EXPECT_FALSE(after.probed);
  EXPECT_EQ(after.encoder.name, "h264_qsv");
  // Only the entry is left: no temporary file of a writer.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "cache"), fs::directory_iterator()), 1);
}

TEST_F(EncoderProbeTest, TheSettingNamesTheEncoder) {
  struct Case {
    std::string setting;
    std::string chosen;
    std::vector<std::string> tested;
    std::string reasonStart;
  };
  // " VAAPI " shows that surrounding spaces and case are ignored, and that the reason gives the
  // tidied form. "gpu" is unknown and behaves as "auto", with the reason saying so.
  const Case cases[] = {
      {"", "h264_nvenc", kAllGpus, "h264_nvenc passed"},
      {"auto", "h264_nvenc", kAllGpus, "h264_nvenc passed"},
      {"software", "libx264", {}, "DESKTOP_RENDER_VIDEO_ENCODER=software"},
      {"qsv", "h264_qsv", {"h264_qsv"}, "DESKTOP_RENDER_VIDEO_ENCODER=qsv: h264_qsv passed"},
      // Naming one that fails its test is no error: the software encoder renders.
      {" VAAPI ",
       "libx264",
       {"h264_vaapi"},
       "DESKTOP_RENDER_VIDEO_ENCODER=vaapi: no GPU encoder passed its test encode, libx264 "
       "instead; h264_vaapi failed its test encode: exit status 1 (Cannot open h264_vaapi)"},
      {"gpu", "h264_nvenc", kAllGpus,
       "DESKTOP_RENDER_VIDEO_ENCODER=gpu is not a choice, auto instead: h264_nvenc passed"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Only h264_vaapi fails: the automatic choice is unaffected, while naming it leads to libx264.
    const std::string ffmpeg = StandInFFmpeg{kAllGpus, {{"h264_vaapi", "fail"}}}.WriteTo(dir);
    EncoderProbeSettings s = settings();
    s.cacheDirectory = dir / "cache";
    s.choice = c.setting;
    const VideoEncoderChoice choice = choose(ffmpeg, s);
    EXPECT_EQ(choice.encoder.name, c.chosen) << c.setting;
    EXPECT_THAT(choice.reason, StartsWith(c.reasonStart)) << c.setting;
    EXPECT_EQ(testedEncoders(StandInCalls(ffmpeg)), c.tested) << c.setting;
    if (c.setting == "software") {
      // Stricter than an empty `tested`: not even the listing was asked for.
      EXPECT_THAT(StandInCalls(ffmpeg), IsEmpty());
    }
  }
}

TEST_F(EncoderProbeTest, MacOSUsesVideoToolboxAndAsksNothing) {
  const std::string ffmpeg = StandInFFmpeg{kAllGpus, {}}.WriteTo(dir_);
  // Unset, a GPU encoder of another platform and "software" must all give the same encoder.
  for (const std::string setting : {"", "nvenc", "software"}) {
    EncoderProbeSettings s = settings();
    s.platform = Platform::kMacOS;
    s.choice = setting;
    const VideoEncoderChoice choice = choose(ffmpeg, s);
    EXPECT_EQ(choice.encoder.options,
              (std::vector<std::string>{"-c:v", "h264_videotoolbox", "-allow_sw", "1", "-pix_fmt",
                                        "yuv420p", "-b:v", "25M"}))
        << setting;
    EXPECT_TRUE(choice.encoder.upload.empty());
    EXPECT_FALSE(choice.encoder.hardware) << "VideoToolbox falls back on its own";
    EXPECT_FALSE(choice.probed);
  }
  // Checked after the loop, so it covers all three choices.
  EXPECT_THAT(StandInCalls(ffmpeg), IsEmpty());
}

TEST_F(EncoderProbeTest, ACancelledRunChoosesSoftwareAndKeepsNothing) {
  // Every encoder would pass, so libx264 can come only from the cancellation.
  const std::string ffmpeg = StandInFFmpeg{kAllGpus, {}}.WriteTo(dir_);
  CancelToken cancelled;
  cancelled.Cancel();
  const VideoEncoderChoice choice = choose(ffmpeg, settings(), cancelled);
  EXPECT_EQ(choice.encoder.name, "libx264");
  EXPECT_FALSE(fs::exists(dir_ / "cache"));
  // A run with a live token gets the GPU, so the cancelled one left no failure behind.
  EXPECT_EQ(choose(ffmpeg, settings()).encoder.name, "h264_nvenc");
}

TEST_F(EncoderProbeTest, AMissingFFmpegChoosesSoftware) {
  const VideoEncoderChoice choice = choose(dir_ / "no-ffmpeg", settings());
  EXPECT_EQ(choice.encoder.name, "libx264");
  EXPECT_THAT(choice.reason, HasSubstr("FFmpeg did not list its encoders"));
  // Without a listing there is no answer to keep, so not even the directory is made.
  EXPECT_FALSE(fs::exists(dir_ / "cache"));
}

TEST(VaapiRenderNodeTest, PrefersRenderD128ElseTheLowestNumber) {
  struct Case {
    std::vector<std::string> entries;
    std::string node;
  };
  // renderD128 wins wherever it is written in the list, otherwise 129 beats 130 and 131.
  // "renderDx" has no number and "card0" is no render node, so neither counts.
  const Case cases[] = {
      {{"card0", "renderD129", "renderD128"}, "renderD128"},
      {{"card1", "renderD131", "renderD129", "renderD130"}, "renderD129"},
      {{"card0", "renderDx", "by-path"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const std::string& entry : c.entries) dir.Write(entry, "");
    // "" is compared as it is, because joining it to the directory would give a path instead.
    EXPECT_EQ(vaapiRenderNode(dir.path()), c.node.empty() ? "" : dir / c.node) << c.node;
  }
  // A directory that does not exist counts as one without nodes and raises no error.
  EXPECT_EQ(vaapiRenderNode("/nonexistent/dri"), "");
}

}  // namespace
}  // namespace dr
