/*
 * Drives the desktop render from a Cut to the encoder's command line and checks which programs
 * ran, what the error line says and which directories are left. The first fixture swaps the
 * process runner for a recorder that answers by program path, so no tool has to be installed; its
 * cancellation test alone uses the real runner. The second fixture runs a small FFmpeg substitute
 * as a child process, because choosing an encoder and falling back to software take several calls
 * in a row, which are read back from its log.
 */
#include "render/desktop_render.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "cut/testing/cut_builders.h"
#include "render/internal/encoder_run.h"
#include "render/testing/scratch_dir.h"
#include "render/testing/stand_in_ffmpeg.h"

namespace dr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::mediaClip;

// The fake runner tells the programs apart by comparing these paths. They are absolute because the
// render refuses relative ones.
constexpr const char* kFFmpeg = "/tools/ffmpeg";
constexpr const char* kFFprobe = "/tools/ffprobe";
constexpr const char* kTitleRunner = "/tools/title-runner";
// Only compared with the descriptor in the encoder's spec; the fake does not write to it.
constexpr int kProgressFd = 42;
// What the probe reports of every file: 20 s of 30 fps picture and sound.
constexpr const char* kProbeReport =
    "[STREAM]\ncodec_type=video\navg_frame_rate=30/1\nstart_time=0.000000\nduration=20.000000\n"
    "[/STREAM]\n[STREAM]\ncodec_type=audio\nsample_fmt=fltp\nsample_rate=48000\n[/STREAM]\n"
    "[FORMAT]\nstart_time=0.000000\nduration=20.000000\n[/FORMAT]\n";

// Stands in for the process runner: records what it was asked to run and answers for the
// probe, the title runner and the encoder.
struct FakeRunner {
  // Whole specs in call order, so a test can still look at arguments and descriptors after the
  // render has returned.
  std::vector<ProcessSpec> ran;
  // What the encoder writes to standard error, and how it ends.
  std::string encoder_diagnostics;
  // Empty means that the step succeeds; a set error is what the runner returns for it.
  std::optional<Error> encoder_failure;
  std::optional<Error> title_failure;
  // Called while the title runner "runs" (the title directory exists then).
  std::function<void(const ProcessSpec&)> on_title;

  // The lambda keeps `this`, so the fake must outlive the render that uses the runner.
  ProcessRunner runner() {
    return
        [this](const ProcessSpec& spec, const CancelToken&) -> std::expected<ProcessResult, Error> {
          // Recorded before an answer is chosen, so a run that fails is listed too.
          ran.push_back(spec);
          if (spec.program == kFFprobe) return ProcessResult{kProbeReport};
          if (spec.program == kTitleRunner) {
            if (on_title) on_title(spec);
            if (title_failure) return Fail(*title_failure);
            return ProcessResult{};
          }
          // Whatever is neither the probe nor the title runner counts as the encoder. The
          // diagnostics must reach the sink before the failure is returned, because the error line
          // quotes them.
          if (spec.stderr_sink) spec.stderr_sink(encoder_diagnostics);
          if (encoder_failure) return Fail(*encoder_failure);
          return ProcessResult{};
        };
  }

  std::vector<std::string> programs() const {
    std::vector<std::string> names;
    for (const ProcessSpec& spec : ran) names.push_back(spec.program);
    return names;
  }
  // The first encoder run, or null if there was none. The pointer leads into `ran`, so it does not
  // survive another recorded run or a reset of the fake.
  const ProcessSpec* encoder() const {
    for (const ProcessSpec& spec : ran) {
      if (spec.program == kFFmpeg) return &spec;
    }
    return nullptr;
  }
};

// A title that qualifies for the title runner (30 fps, Inter 700, rise, plain colour).
Clip titleClip(double start, double duration) {
  Clip clip;
  clip.id = "title";
  clip.start = start;
  clip.duration = duration;
  json::Object style{{"motion", "rise"},
                     {"fontFamily", "Inter"},
                     {"fontWeight", 700.0},
                     {"color", "#ffcc00"},
                     {"fontSize", 48.0}};
  clip.text = json::Object{{"content", "Hello"}, {"style", std::move(style)}};
  return clip;
}

// The id comes from the kind, as in `video-track`, so two tracks of the same kind in one cut would
// share an id.
Track track(std::string kind, std::vector<Clip> clips) {
  return testing::trackOf(kind, std::move(clips), kind + "-track");
}

// The tracks over one remote video, "m1".
Cut cutWith(std::vector<Track> tracks) {
  // The remote address is not fetched: the render looks the media up by its id in `sources_`,
  // which names a local file.
  return testing::cutOf(std::move(tracks),
                        {testing::mediaOf("m1", "https://cdn.example/m1.mp4", "video")});
}

class DesktopRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file has to exist, since a missing source is refused, but its content does not matter:
    // the fake answers for ffprobe without opening it.
    media_ = dir_.Write("clip.mp4", "stand-in media");
    sources_ = {{"m1", media_}};
    output_ = dir_ / "out.mp4";
  }

  // The render takes its cut by value, so each call works on a copy and a test can render the same
  // cut several times.
  [[nodiscard]] Status render(const Cut& cut, const std::string& motion_runner = "") {
    return renderDesktopCutWith(fake_.runner(), motion_runner, CancelToken(), cut, sources_,
                                kFFmpeg, kFFprobe, output_, kProgressFd);
  }

  std::vector<std::string> titleDirectories() const {
    return dir_.EntriesStartingWith(".titles-");
  }

  ScratchDir dir_;
  std::string media_;
  std::map<std::string, std::string> sources_;
  std::string output_;
  FakeRunner fake_;
};

TEST_F(DesktopRenderTest, ToolsAndOutputMustBeAbsoluteAndTheOutputAnMp4) {
  struct Case {
    std::string ffmpeg, ffprobe, output;
    bool accepted;
  };
  // Only the last path element counts: `/renders.mp4/out` has no dot after its last slash and is
  // refused, while `/renders/.mp4` passes because the text from its last dot is exactly `.mp4`.
  // The rows with a NUL give the string an explicit length, such as 23 for 18 characters, the NUL
  // and `.mp4`; built from the bare literal, the string would stop at the NUL and the row would
  // test another path.
  const Case cases[] = {
      {kFFmpeg, kFFprobe, "/renders/out.mp4", true},
      {kFFmpeg, kFFprobe, "/renders/.mp4", true},
      {kFFmpeg, kFFprobe, "/renders.mp4/out.mp4", true},
      {"ffmpeg", kFFprobe, "/renders/out.mp4", false},
      {kFFmpeg, "", "/renders/out.mp4", false},
      {kFFmpeg, kFFprobe, "renders/out.mp4", false},
      {kFFmpeg, kFFprobe, "/renders/out.MP4", false},
      {kFFmpeg, kFFprobe, "/renders/out.Mp4", false},
      {kFFmpeg, kFFprobe, "/renders/out.mp4.part", false},
      {kFFmpeg, kFFprobe, "/renders/out.mp4x", false},
      {kFFmpeg, kFFprobe, "/renders.mp4/out", false},
      {kFFmpeg, kFFprobe, "", false},
      // A NUL ends the path FFmpeg sees: the MP4 rule must not read the text after it.
      {kFFmpeg, kFFprobe, std::string("/renders/notes.mkv\0.mp4", 23), false},
      {std::string("/usr/bin/ffmpeg\0", 16), kFFprobe, "/renders/out.mp4", false},
      {kFFmpeg, std::string("/usr/bin/ffprobe\0x", 18), "/renders/out.mp4", false},
      {kFFmpeg, kFFprobe, "/renders/out\n.mp4", false},
      {kFFmpeg, kFFprobe, "/renders/out\x1f.mp4", false},
  };
  const Cut cut = cutWith({track("video", {mediaClip("a", "m1", 0, 0, 2)})});
  for (const Case& c : cases) {
    // A new fake for each row, so `ran` holds the processes of that row alone.
    FakeRunner fake;
    const Status status = renderDesktopCutWith(fake.runner(), "", CancelToken(), cut, sources_,
                                               c.ffmpeg, c.ffprobe, c.output, kProgressFd);
    // The accepted rows name directories that the test does not create. That works because a cut
    // without titles needs no title directory and the fake encoder writes no file.
    EXPECT_EQ(status.has_value(), c.accepted) << c.output;
    if (c.accepted) continue;
    EXPECT_EQ(status.error().message, "desktop render requires absolute tool and MP4 output paths");
    // The paths are checked before planning, so a refused one must not even lead to an ffprobe
    // run.
    EXPECT_TRUE(fake.ran.empty()) << c.output;
  }
}

TEST_F(DesktopRenderTest, EncoderRunsWithGlobalOptionsFirstAndProgressPassedThrough) {
  ASSERT_TRUE(render(cutWith({track("video", {mediaClip("a", "m1", 0, 0, 2)})})));
  const ProcessSpec* encoder = fake_.encoder();
  ASSERT_NE(encoder, nullptr);
  // Fatal, because the next lines copy the first six arguments and expect the output path after
  // them.
  ASSERT_GE(encoder->args.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(encoder->args.begin(), encoder->args.begin() + 6),
            (std::vector<std::string>{"-v", "error", "-nostdin", "-progress", "pipe:1", "-y"}));
  EXPECT_EQ(encoder->args.back(), output_);
  EXPECT_EQ(encoder->stdout_mode, OutputMode::kPassThrough);
  EXPECT_EQ(encoder->stdout_fd, kProgressFd);
  EXPECT_FALSE(encoder->stdin_data.has_value());
  EXPECT_FALSE(encoder->env.has_value());
  // No time limit is set, as the length of an encode depends on the cut; the cancel token is what
  // ends one early.
  EXPECT_FALSE(encoder->timeout.has_value());
  // The media URL was replaced by its id, so the resolver's path is the input.
  const auto input = std::find(encoder->args.begin(), encoder->args.end(), "-i");
  ASSERT_NE(input, encoder->args.end());
  // The step to the next argument stays in range, because the list ends with the output path and
  // not with `-i`.
  EXPECT_EQ(*(input + 1), media_);
  EXPECT_TRUE(titleDirectories().empty());
}

TEST_F(DesktopRenderTest, ClipsInsideTheirSourceAreSeekedAndEachFileIsProbedOnce) {
  Clip late = mediaClip("b", "m1", 2, 0, 1);
  // The clip uses the source from 12.5 s to 13.5 s, well within the 20 s that the probe reports,
  // so its input can be seeked.
  late.in = 12.5;
  ASSERT_TRUE(render(cutWith({track("video", {mediaClip("a", "m1", 0, 0, 2), late})})));
  // Two clips share one file, yet there is a single ffprobe run. It comes first because the plan
  // depends on its report.
  EXPECT_THAT(fake_.programs(), ElementsAre(kFFprobe, kFFmpeg));
  const ProcessSpec* encoder = fake_.encoder();
  ASSERT_NE(encoder, nullptr);
  // Index 27 is read below, hence at least 28. The 22 arguments compared before that start at
  // index 5, the last of the global options.
  ASSERT_GE(encoder->args.size(), 28u);
  // Each media input decodes on one thread ("-threads" "1" right before its "-i").
  EXPECT_EQ(std::vector<std::string>(encoder->args.begin() + 5, encoder->args.begin() + 27),
            (std::vector<std::string>{"-y",        "-protocol_whitelist",
                                      "file",      "-f",
                                      "mov",       "-threads",
                                      "1",         "-i",
                                      media_,      "-ss",
                                      "12.500000", "-itsoffset",
                                      "12.500000", "-protocol_whitelist",
                                      "file",      "-f",
                                      "mov",       "-threads",
                                      "1",         "-i",
                                      media_,      "-filter_complex"}));
  // `-ss` makes the input's timestamps start near zero and `-itsoffset` adds the same 12.5 s back,
  // so the trim can go on counting from the start of the source. Without the offset it would have
  // to start at 0.
  EXPECT_THAT(encoder->args[27], HasSubstr("[1:v]trim=start=12.500:duration=1.000,"));
}

TEST_F(DesktopRenderTest, EncoderFailureCarriesTheCauseAndTheDiagnosticsSummary) {
  struct Case {
    std::string diagnostics;
    std::string message;
  };
  // Blank lines disappear, the spaces and the carriage return around `bad option` are trimmed, and
  // the remaining lines are joined with ` | `, which keeps the error on one line. If the encoder
  // wrote nothing, the parentheses stay and are empty.
  const Case cases[] = {
      {"", "desktop encoder failed: exit status 1 ()"},
      {"Input #0\n\n  bad option\r\nError opening output\n",
       "desktop encoder failed: exit status 1 (Input #0 | bad option | Error opening output)"},
  };
  for (const Case& c : cases) {
    fake_ = FakeRunner{};
    fake_.encoder_diagnostics = c.diagnostics;
    fake_.encoder_failure = MakeError("exit status 1");
    const Status status = render(cutWith({track("video", {mediaClip("a", "m1", 0, 0, 2)})}));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, c.message);
  }
}

TEST_F(DesktopRenderTest, PlannerAndResolverErrorsComeBackUnchanged) {
  // Names a file that was not written. The source is resolved while the cut is laid out, so the
  // render ends before ffprobe or the encoder is asked for anything.
  sources_["m1"] = dir_ / "missing.mp4";
  const Status status = render(cutWith({track("video", {mediaClip("a", "m1", 0, 0, 2)})}));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            "failed to access video file m1: source m1 is missing or unreadable");
  EXPECT_TRUE(fake_.ran.empty());
}

TEST_F(DesktopRenderTest, AMediaIdWithALineBreakStaysOnOneLine) {
  // Found by fuzzing: the id reached the message as written and broke it in two.
  Cut cut = cutWith({track("video", {mediaClip("a", "m\n1", 0, 0, 2)})});
  // The media entry needs the same id as the clip for the two to match. `sources_` still knows
  // only `m1`, so the resolver finds no file for this id, and both halves of the message must show
  // it quoted and escaped.
  cut.data.media->front().id = "m\n1";
  const Status status = render(cut);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            R"(failed to access video file "m\n1": source "m\n1" needs a local file)");
  EXPECT_TRUE(fake_.ran.empty());
}

TEST_F(DesktopRenderTest, TitlesRenderIntoAPrivateDirectoryThatIsGoneAfterwards) {
  std::string seen_directory;
  mode_t seen_mode = 0;
  // The runner's single argument is a file in the title directory, so its parent is the directory
  // to look at. A failed ASSERT leaves only this lambda, and the render then goes on.
  fake_.on_title = [&](const ProcessSpec& spec) {
    ASSERT_EQ(spec.args.size(), 1u);
    seen_directory = fs::path(spec.args[0]).parent_path();
    struct stat info {};
    ASSERT_EQ(::stat(seen_directory.c_str(), &info), 0);
    // The mask drops the file type from the mode and leaves the permission bits, to be compared
    // with 0700: access for the owner alone.
    seen_mode = info.st_mode & 0777;
  };
  const Cut cut =
      cutWith({track("video", {mediaClip("a", "m1", 0, 0, 3)}), track("text", {titleClip(1, 1.5)})});
  ASSERT_TRUE(render(cut, kTitleRunner));

  EXPECT_THAT(fake_.programs(), ::testing::Contains(kTitleRunner));
  // `output_` lies directly in `dir_`, so this says that the title directory was made beside the
  // output.
  EXPECT_EQ(fs::path(seen_directory).parent_path(), dir_.path());
  EXPECT_THAT(fs::path(seen_directory).filename().string(), StartsWith(".titles-"));
  EXPECT_EQ(seen_mode, 0700u);
  const ProcessSpec* encoder = fake_.encoder();
  ASSERT_NE(encoder, nullptr);
  EXPECT_THAT(encoder->args, ::testing::Contains(seen_directory + "/motion-0.mov"));
  EXPECT_THAT(encoder->args, ::testing::Contains(media_));
  // Starts at 1 because each step looks one argument back. The title file must have its full path
  // by now: FFmpeg would look for a bare `motion-0.mov` in its working directory.
  for (std::size_t i = 1; i < encoder->args.size(); ++i) {
    if (encoder->args[i - 1] == "-i") {
      EXPECT_THAT(encoder->args[i], StartsWith("/"));
    }
  }
  EXPECT_TRUE(titleDirectories().empty());
}

TEST_F(DesktopRenderTest, TitleDirectoryIsRemovedOnEveryFailure) {
  const Cut cut =
      cutWith({track("video", {mediaClip("a", "m1", 0, 0, 3)}), track("text", {titleClip(1, 1.5)})});
  struct Case {
    const char* name;
    std::optional<Error> title_failure;
    std::optional<Error> encoder_failure;
    std::string message;
  };
  // The first row stops before the encoder starts, the second after the title was rendered, so the
  // directory has to go on both ways out. Messages count titles from 1, while the files count from
  // `motion-0.mov`.
  const Case cases[] = {
      {"title runner fails", MakeError("exit status 2"), std::nullopt,
       "could not render title 1: exit status 2"},
      {"encoder fails", std::nullopt, MakeError("signal: killed"),
       "desktop encoder failed: signal: killed ()"},
  };
  for (const Case& c : cases) {
    // Assigning a new fake also clears the recorded runs, so nothing carries over from the row
    // before.
    fake_ = FakeRunner{};
    fake_.title_failure = c.title_failure;
    fake_.encoder_failure = c.encoder_failure;
    const Status status = render(cut, kTitleRunner);
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().message, c.message) << c.name;
    EXPECT_TRUE(titleDirectories().empty()) << c.name;
  }
  // The fake still holds the runs of the last row, which shows that this row reached the encoder
  // and did not fail earlier.
  EXPECT_NE(fake_.encoder(), nullptr);
}

TEST_F(DesktopRenderTest, WithoutTitleRunnerTextIsDrawnAndNoDirectoryIsMade) {
  const Cut cut =
      cutWith({track("video", {mediaClip("a", "m1", 0, 0, 3)}), track("text", {titleClip(1, 1.5)})});
  // With the runner path left empty the planner gets no motion pass, so the title stays in the
  // encoder's own graph and needs neither a file nor a directory.
  ASSERT_TRUE(render(cut));
  const ProcessSpec* encoder = fake_.encoder();
  ASSERT_NE(encoder, nullptr);
  EXPECT_THAT(fake_.programs(), ::testing::Not(::testing::Contains(kTitleRunner)));
  EXPECT_THAT(encoder->args, ::testing::Not(::testing::Contains(HasSubstr("motion-"))));
  EXPECT_TRUE(titleDirectories().empty());
}

TEST_F(DesktopRenderTest, RelativeTitleRunnerFailsBeforeAnythingRuns) {
  const Cut cut =
      cutWith({track("video", {mediaClip("a", "m1", 0, 0, 3)}), track("text", {titleClip(1, 1.5)})});
  const Status status = render(cut, "title-runner");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "Motion needs an absolute renderer path");
  // The runner's path is checked by the title pass, after the planning, so ffprobe may have run by
  // now and only the encoder is ruled out. The title directory was already created and must be
  // gone again.
  EXPECT_THAT(fake_.programs(), ::testing::Not(::testing::Contains(kFFmpeg)));
  EXPECT_TRUE(titleDirectories().empty());
}

TEST_F(DesktopRenderTest, CancelledRunStartsNoEncoder) {
  // Real processes: the probe and the encoder are refused before they start.
  CancelToken cancel;
  cancel.Cancel();
  // A refused probe does not stop the planning. The render gets as far as the encoder step, and
  // the error of that step is the one returned.
  const Status status = renderDesktopCutWith(
      RunProcess, "", cancel, cutWith({track("video", {mediaClip("a", "m1", 0, 0, 2)})}), sources_,
      "/bin/false", "/bin/false", output_, kProgressFd);
  ASSERT_FALSE(status);
  // `/bin/false` would have ended with an exit status; `context canceled` shows that it was not
  // started.
  EXPECT_EQ(status.error().message, "desktop encoder failed: context canceled ()");
}

// The render with its video encoder chosen by a probe of a stand-in FFmpeg (a real child
// process that logs its calls).
class RenderEncoderChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "dri");
    // An ordinary empty file takes the place of the render node; the VAAPI test expects its path
    // among the encoder's arguments.
    dir_.Write("dri/renderD128", "");
    sources_ = {{"m1", dir_.Write("clip.mp4", "stand-in media")}};
  }

  RenderTuning probing(Platform platform = Platform::kLinux) const {
    RenderTuning tuning;
    // One encode per render, so the number of logged render calls can be read as the number of
    // attempts.
    tuning.mode = RenderTuning::Mode::kSingle;
    tuning.probe.emplace();
    tuning.probe->platform = platform;
    // The cache lies in the scratch directory, so a test does not pick up an answer stored by
    // another one.
    tuning.probe->cacheDirectory = dir_ / "cache";
    tuning.probe->renderNodes = dir_ / "dri";
    return tuning;
  }

  [[nodiscard]] Status render(const std::string& ffmpeg, const RenderTuning& tuning,
                              const CancelToken& cancel = CancelToken()) {
    // `/bin/false` as ffprobe makes every media probe fail; the plan is made without its report.
    return renderDesktopCutWith(RunProcess, "", cancel,
                                cutWith({track("video", {mediaClip("a", "m1", 0, 0, 2)})}),
                                sources_, ffmpeg, "/bin/false", dir_ / "out.mp4", -1, tuning);
  }

  // The render runs a stand-in was asked for (every call but the probe's).
  static std::vector<std::string> renders(const std::string& ffmpeg) {
    std::vector<std::string> found;
    for (const std::string& call : testing::StandInCalls(ffmpeg)) {
      // Relies on the order of the global options that the encoder test above pins: with another
      // option in front of `-progress`, no call would match.
      if (call.starts_with("-v error -nostdin -progress")) found.push_back(call);
    }
    return found;
  }

  ScratchDir dir_;
  std::map<std::string, std::string> sources_;
};

TEST_F(RenderEncoderChoiceTest, SoftwareAndMacOSRenderWithTheArgumentListsOfBefore) {
  struct Case {
    const char* name;
    Platform platform;
    std::vector<std::string> encoder;
  };
  const Case cases[] = {
      {"software",
       Platform::kLinux,
       {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v", "25M"}},
      {"macOS",
       Platform::kMacOS,
       {"-c:v", "h264_videotoolbox", "-allow_sw", "1", "-pix_fmt", "yuv420p", "-b:v", "25M"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string probed = testing::StandInFFmpeg{}.WriteTo(dir, "probed");
    const std::string fixed = testing::StandInFFmpeg{}.WriteTo(dir, "fixed");
    ASSERT_TRUE(render(probed, probing(c.platform))) << c.name;
    // The same options set by the caller, with nothing probed, give the call that the probed
    // render must equal.
    RenderTuning before;
    before.mode = RenderTuning::Mode::kSingle;
    before.encoder = c.encoder;
    ASSERT_TRUE(render(fixed, before)) << c.name;

    const std::vector<std::string> runs = renders(probed);
    ASSERT_EQ(runs.size(), 1u) << c.name;
    // Cut, sources and output path are the same for both renders, so the whole calls can be
    // compared and not just their encoder options.
    EXPECT_EQ(runs, renders(fixed)) << c.name;
    std::string options;
    // Each option brings its own leading space, so the joined text must fit exactly between the
    // map and the frame rate.
    for (const std::string& option : c.encoder) options += " " + option;
    EXPECT_THAT(runs[0], HasSubstr(" -map [outv]" + options + " -r 30 ")) << c.name;
    // macOS asks FFmpeg nothing; on Linux it was asked for its encoders once.
    EXPECT_EQ(testing::StandInCalls(probed).size(), c.platform == Platform::kMacOS ? 1u : 2u);
  }
}

TEST_F(RenderEncoderChoiceTest, VaapiRendersOnItsDeviceWithTheUploadLast) {
  const std::string ffmpeg = testing::StandInFFmpeg{{"h264_vaapi"}, {}}.WriteTo(dir_);
  ASSERT_TRUE(render(ffmpeg, probing()));
  const std::vector<std::string> runs = renders(ffmpeg);
  ASSERT_EQ(runs.size(), 1u);
  // h264_vaapi takes frames that are already on the device, so the graph's result `[outv]` is
  // converted to nv12 and uploaded as the last step, and the map names `[vupload]` instead.
  // `-filter_hw_device` refers to the device by the name `dr` given to it just before.
  EXPECT_THAT(runs[0],
              HasSubstr(";[outv]format=nv12,hwupload[vupload] -map [vupload] "
                        "-init_hw_device vaapi=dr:" +
                        (dir_ / "dri") + "/renderD128 -filter_hw_device dr -c:v h264_vaapi "));
  EXPECT_THAT(runs[0], HasSubstr(" -profile:v high -r 30 -movflags +faststart "));
  // With `-s`, FFmpeg would put a scaler behind the upload, where the frames are no longer in
  // ordinary memory.
  EXPECT_THAT(runs[0], ::testing::Not(HasSubstr(" -s ")));
}

TEST_F(RenderEncoderChoiceTest, AGpuEncodeThatFailsIsMadeAgainOnSoftware) {
  testing::StandInFFmpeg stand_in{{"h264_nvenc"}, {}};
  // The pattern concerns render calls, so the encoder still passes the probe and is chosen; it
  // fails when the cut itself is encoded.
  stand_in.renders = {{"*h264_nvenc*", "fail"}};
  const std::string ffmpeg = stand_in.WriteTo(dir_);
  ASSERT_TRUE(render(ffmpeg, probing()));
  const std::vector<std::string> runs = renders(ffmpeg);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_THAT(runs[0], HasSubstr(" -c:v h264_nvenc "));
  EXPECT_THAT(runs[1], HasSubstr(" -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 25M "));

  // A software encode that fails is the render's failure; there is nothing to fall back to.
  stand_in.renders = {{"*", "fail"}};
  // Another name gives this substitute a log of its own, so the two runs above are not counted
  // again.
  const std::string failing = stand_in.WriteTo(dir_, "failing");
  const Status status = render(failing, probing());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "desktop encoder failed: exit status 1 (Cannot open *)");
  // The GPU run fails first here too, then the software run, whose error is the one returned.
  EXPECT_EQ(renders(failing).size(), 2u);
}

TEST_F(RenderEncoderChoiceTest, ACancelledGpuEncodeIsNotMadeAgain) {
  testing::StandInFFmpeg stand_in{{"h264_nvenc"}, {}};
  stand_in.renders = {{"*h264_nvenc*", "hang"}};
  const std::string ffmpeg = stand_in.WriteTo(dir_);
  CancelToken cancel;
  // Waits until the encode appears in the log, so the cancel meets a running encoder and not the
  // probe. The wait is bounded at 1000 steps of 10 ms, about 10 s; after that it cancels anyway,
  // which also ends a render that would hang.
  std::thread canceller([&] {
    for (int i = 0; i < 1000 && renders(ffmpeg).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cancel.Cancel();
  });
  const Status status = render(ffmpeg, probing(), cancel);
  // Joined before the first fatal check: ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the program.
  canceller.join();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "desktop encoder failed: signal: killed ()");
  // The encoder was killed by the cancel, so its failure says nothing about the GPU and must not
  // lead to a software run.
  EXPECT_EQ(renders(ffmpeg).size(), 1u);
}

}  // namespace
}  // namespace dr
