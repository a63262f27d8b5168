#include "render/desktop_render.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "cut/testing/cut_builders.h"
#include "render/internal/encoder_run.h"
#include "render/testing/scratch_dir.h"

namespace dr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::mediaClip;

constexpr const char* kFFmpeg = "/tools/ffmpeg";
constexpr const char* kFFprobe = "/tools/ffprobe";
constexpr const char* kTitleRunner = "/tools/title-runner";
constexpr int kProgressFd = 42;
// What the probe reports of every file: 20 s of 30 fps picture and sound.
constexpr const char* kProbeReport =
    "[STREAM]\ncodec_type=video\navg_frame_rate=30/1\nstart_time=0.000000\nduration=20.000000\n"
    "[/STREAM]\n[STREAM]\ncodec_type=audio\nsample_fmt=fltp\nsample_rate=48000\n[/STREAM]\n"
    "[FORMAT]\nstart_time=0.000000\nduration=20.000000\n[/FORMAT]\n";

// Stands in for the process runner: records what it was asked to run and answers for the
// probe, the title runner and the encoder.
struct FakeRunner {
  std::vector<ProcessSpec> ran;
  // What the encoder writes to standard error, and how it ends.
  std::string encoder_diagnostics;
  std::optional<Error> encoder_failure;
  std::optional<Error> title_failure;
  // Called while the title runner "runs" (the title directory exists then).
  std::function<void(const ProcessSpec&)> on_title;

  ProcessRunner runner() {
    return
        [this](const ProcessSpec& spec, const CancelToken&) -> std::expected<ProcessResult, Error> {
          ran.push_back(spec);
          if (spec.program == kFFprobe) return ProcessResult{kProbeReport};
          if (spec.program == kTitleRunner) {
            if (on_title) on_title(spec);
            if (title_failure) return Fail(*title_failure);
            return ProcessResult{};
          }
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

Track track(std::string kind, std::vector<Clip> clips) {
  return testing::trackOf(kind, std::move(clips), kind + "-track");
}

// The tracks over one remote video, "m1".
Cut cutWith(std::vector<Track> tracks) {
  return testing::cutOf(std::move(tracks),
                        {testing::mediaOf("m1", "https://cdn.example/m1.mp4", "video")});
}

class DesktopRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media_ = dir_.Write("clip.mp4", "stand-in media");
    sources_ = {{"m1", media_}};
    output_ = dir_ / "out.mp4";
  }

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
    FakeRunner fake;
    const Status status = renderDesktopCutWith(fake.runner(), "", CancelToken(), cut, sources_,
                                               c.ffmpeg, c.ffprobe, c.output, kProgressFd);
    EXPECT_EQ(status.has_value(), c.accepted) << c.output;
    if (c.accepted) continue;
    EXPECT_EQ(status.error().message, "desktop render requires absolute tool and MP4 output paths");
    EXPECT_TRUE(fake.ran.empty()) << c.output;
  }
}

TEST_F(DesktopRenderTest, EncoderRunsWithGlobalOptionsFirstAndProgressPassedThrough) {
  ASSERT_TRUE(render(cutWith({track("video", {mediaClip("a", "m1", 0, 0, 2)})})));
  const ProcessSpec* encoder = fake_.encoder();
  ASSERT_NE(encoder, nullptr);
  ASSERT_GE(encoder->args.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(encoder->args.begin(), encoder->args.begin() + 6),
            (std::vector<std::string>{"-v", "error", "-nostdin", "-progress", "pipe:1", "-y"}));
  EXPECT_EQ(encoder->args.back(), output_);
  EXPECT_EQ(encoder->stdout_mode, OutputMode::kPassThrough);
  EXPECT_EQ(encoder->stdout_fd, kProgressFd);
  EXPECT_FALSE(encoder->stdin_data.has_value());
  EXPECT_FALSE(encoder->env.has_value());
  EXPECT_FALSE(encoder->timeout.has_value());
  // The media URL was replaced by its id, so the resolver's path is the input.
  const auto input = std::find(encoder->args.begin(), encoder->args.end(), "-i");
  ASSERT_NE(input, encoder->args.end());
  EXPECT_EQ(*(input + 1), media_);
  EXPECT_TRUE(titleDirectories().empty());
}

TEST_F(DesktopRenderTest, ClipsInsideTheirSourceAreSeekedAndEachFileIsProbedOnce) {
  Clip late = mediaClip("b", "m1", 2, 0, 1);
  late.in = 12.5;
  ASSERT_TRUE(render(cutWith({track("video", {mediaClip("a", "m1", 0, 0, 2), late})})));
  EXPECT_THAT(fake_.programs(), ElementsAre(kFFprobe, kFFmpeg));
  const ProcessSpec* encoder = fake_.encoder();
  ASSERT_NE(encoder, nullptr);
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
  EXPECT_THAT(encoder->args[27], HasSubstr("[1:v]trim=start=12.500:duration=1.000,"));
}

TEST_F(DesktopRenderTest, EncoderFailureCarriesTheCauseAndTheDiagnosticsSummary) {
  struct Case {
    std::string diagnostics;
    std::string message;
  };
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
  fake_.on_title = [&](const ProcessSpec& spec) {
    ASSERT_EQ(spec.args.size(), 1u);
    seen_directory = fs::path(spec.args[0]).parent_path();
    struct stat info {};
    ASSERT_EQ(::stat(seen_directory.c_str(), &info), 0);
    seen_mode = info.st_mode & 0777;
  };
  const Cut cut =
      cutWith({track("video", {mediaClip("a", "m1", 0, 0, 3)}), track("text", {titleClip(1, 1.5)})});
  ASSERT_TRUE(render(cut, kTitleRunner));

  EXPECT_THAT(fake_.programs(), ::testing::Contains(kTitleRunner));
  EXPECT_EQ(fs::path(seen_directory).parent_path(), dir_.path());
  EXPECT_THAT(fs::path(seen_directory).filename().string(), StartsWith(".titles-"));
  EXPECT_EQ(seen_mode, 0700u);
  const ProcessSpec* encoder = fake_.encoder();
  ASSERT_NE(encoder, nullptr);
  EXPECT_THAT(encoder->args, ::testing::Contains(seen_directory + "/motion-0.mov"));
  EXPECT_THAT(encoder->args, ::testing::Contains(media_));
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
  const Case cases[] = {
      {"title runner fails", MakeError("exit status 2"), std::nullopt,
       "could not render title 1: exit status 2"},
      {"encoder fails", std::nullopt, MakeError("signal: killed"),
       "desktop encoder failed: signal: killed ()"},
  };
  for (const Case& c : cases) {
    fake_ = FakeRunner{};
    fake_.title_failure = c.title_failure;
    fake_.encoder_failure = c.encoder_failure;
    const Status status = render(cut, kTitleRunner);
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().message, c.message) << c.name;
    EXPECT_TRUE(titleDirectories().empty()) << c.name;
  }
  EXPECT_NE(fake_.encoder(), nullptr);
}

TEST_F(DesktopRenderTest, WithoutTitleRunnerTextIsDrawnAndNoDirectoryIsMade) {
  const Cut cut =
      cutWith({track("video", {mediaClip("a", "m1", 0, 0, 3)}), track("text", {titleClip(1, 1.5)})});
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
  EXPECT_THAT(fake_.programs(), ::testing::Not(::testing::Contains(kFFmpeg)));
  EXPECT_TRUE(titleDirectories().empty());
}

TEST_F(DesktopRenderTest, CancelledRunStartsNoEncoder) {
  // Real processes: the probe and the encoder are refused before they start.
  CancelToken cancel;
  cancel.Cancel();
  const Status status = renderDesktopCutWith(
      RunProcess, "", cancel, cutWith({track("video", {mediaClip("a", "m1", 0, 0, 2)})}), sources_,
      "/bin/false", "/bin/false", output_, kProgressFd);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "desktop encoder failed: context canceled ()");
}

}  // namespace
}  // namespace dr
