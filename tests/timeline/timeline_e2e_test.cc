// End to end: long timelines rendered in windows, with Debian's FFmpeg.
//
// Identity: a cut of 60 clips with gaps, fades, grading, text crossing the window boundaries, a
// text title and music is rendered once in one FFmpeg run and once in small windows, both with
// a lossless encoder (libx264 -qp 0) in place of the platform's. The decoded pictures must be
// identical frame for frame and the decoded sound sample for sample (all sources are 48 kHz,
// the rate of the sound windows). Scale: 2,000 clips render without an argument-size failure,
// with exactly frame(duration) frames and the sound exactly as long as the timeline.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "render/render_job.h"
#include "process/process.h"
#include "process/testing/run_tool.h"
#include "render/internal/encoder_run.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFFmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFFprobe = "/usr/bin/ffprobe";
constexpr int kFps = 30;

// Runs a tool and returns its standard output, or nullopt when it fails.
std::optional<std::string> run(const char* program, std::vector<std::string> args) {
  return testing::RunTool(program, std::move(args));
}

// The hashes of the decoded frames of one stream (timestamps and time bases may differ).
std::vector<std::string> frameHashes(const std::string& file, const std::string& stream) {
  const auto out =
      run(kFFmpeg, {"-v", "error", "-nostdin", "-i", file, "-map", stream, "-f", "framemd5", "-"});
  std::vector<std::string> hashes;
  if (!out) return hashes;
  std::istringstream in(*out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

// The decoded sound as raw interleaved floats.
std::string pcmOf(const std::string& file) {
  return run(kFFmpeg, {"-v", "error", "-nostdin", "-i", file, "-map", "0:a", "-f", "f32le", "-c:a",
                       "pcm_f32le", "-"})
      .value_or("");
}

double streamDuration(const std::string& file, const std::string& stream) {
  const auto out = run(kFFprobe, {"-v", "error", "-select_streams", stream, "-show_entries",
                                  "stream=duration", "-of", "csv=p=0", file});
  return out ? std::stod(*out) : -1;
}

std::string clipJson(int i, const std::string& media, double start, double in, double duration,
                     const std::string& extra = "") {
  return fmt::format(R"({{"id":"c{}","mediaId":"{}","start":{},"in":{},"duration":{}{}}})", i,
                     media, start, in, duration, extra);
}

std::string textJson(const std::string& id, const std::string& content, double start,
                     double duration, int size, const std::string& animation) {
  return fmt::format(
      R"({{"id":"{}","start":{},"duration":{},"text":{{"content":"{}","style":{{"fontSize":{},)"
      R"("fontFamily":"DejaVu Sans"}},"animation":{{{}}}}}}})",
      id, start, duration, content, size, animation);
}

struct Rendered {
  Status status;
  std::string progress;
};

class TimelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / fmt::format("timeline-e2e-{}", ::getpid());
    fs::create_directories(dir_);
    // Short GOPs keep the inputs' seeks cheap; 48 kHz stereo sound.
    const auto source = [](const std::string& picture, int hz, const std::string& file) {
      return run(kFFmpeg, {"-v",        "error",
                           "-nostdin",  "-y",
                           "-f",        "lavfi",
                           "-i",        fmt::format("{}=s=320x180:r=30:d=20", picture),
                           "-f",        "lavfi",
                           "-i",        fmt::format("sine=f={}:d=20:sample_rate=48000", hz),
                           "-ac",       "2",
                           "-c:v",      "libx264",
                           "-preset",   "veryfast",
                           "-g",        "15",
                           "-pix_fmt",  "yuv420p",
                           "-c:a",      "aac",
                           "-shortest", path(file)})
          .has_value();
    };
    ASSERT_TRUE(source("testsrc2", 330, "a.mp4"));
    ASSERT_TRUE(source("testsrc", 550, "b.mp4"));
    ASSERT_TRUE(run(kFFmpeg, {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                              "sine=f=220:d=40:sample_rate=48000", "-ac", "2", path("music.mp3")})
                    .has_value());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string path(const std::string& name) { return (dir_ / name).string(); }

  static std::string job(const std::string& tracks, int width, int height,
                         const std::string& extra = "") {
    return fmt::format(
        R"({{"cut":{{"id":"c","name":"e2e","data":{{"timeline":{{"fps":{},"tracks":[{}]}},)"
        R"("media":[{{"id":"a","url":"x"}},{{"id":"b","url":"y"}},{{"id":"m","url":"z"}}],)"
        R"("format":{{"width":{},"height":{},"name":"16:9"}}{}}}}},)"
        R"("sources":{{"a":"{}","b":"{}","m":"{}"}}}})",
        kFps, tracks, width, height, extra, path("a.mp4"), path("b.mp4"), path("music.mp3"));
  }

  static Rendered render(const std::string& jobText, const std::string& output,
                         const RenderTuning& tuning) {
    auto decoded = DecodeRenderJob(jobText);
    if (!decoded) return {Fail(decoded.error()), ""};
    const std::string progress = output + ".progress";
    const int fd = ::open(progress.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Status status = renderDesktopCutWith(RunProcess, "", CancelToken(), decoded->cut,
                                         decoded->sources, kFFmpeg, kFFprobe, output, fd, tuning);
    ::close(fd);
    std::ifstream in(progress);
    std::stringstream text;
    text << in.rdbuf();
    return {std::move(status), text.str()};
  }

  static inline fs::path dir_;
};

// The values of `key` in a progress stream, in order.
std::vector<std::string> progressValues(const std::string& progress, const std::string& key) {
  std::vector<std::string> values;
  std::istringstream in(progress);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key + "=")) values.push_back(line.substr(key.size() + 1));
  }
  return values;
}

// 60 clips over two sources with gaps and fades, music, two texts and a title that cross the
// window boundaries, a document grade.
std::string identityTracks(double& end) {
  std::vector<std::string> clips;
  double t = 0;
  for (int i = 0; i < 60; ++i) {
    if (i % 7 == 3) t += 0.3;  // a gap
    const double d = 0.4 + 0.1 * (i % 3);
    std::string extra;
    if (i % 5 == 0) extra = R"(,"video":{"fadeIn":0.2})";
    if (i % 6 == 1) extra = R"(,"video":{"fadeOut":0.25})";
    clips.push_back(clipJson(i, i % 2 == 0 ? "a" : "b", t, std::fmod(i * 0.71, 15), d, extra));
    t += d;
  }
  end = t;
  const std::string music = R"({"id":"mu","mediaId":"m","start":0.25,"in":1,"duration":)" +
                            fmt::format("{}", t - 1) +
                            R"(,"volume":0.5,"audio":{"fadeIn":{"duration":1}}})";
  // Text starting between frames and exactly on one.
  const std::vector<std::string> texts = {
      textJson("title", "The Title", 0.51, 3.013, 72, R"("fadeIn":0.5,"fadeOut":0.5)"),
      textJson("t1", "Across windows", 2.987, 9.02, 36, R"("fadeIn":1)"),
      textJson("t2", "Late words", 14.0, 6.5, 40, R"("fadeOut":2)"),
  };
  return fmt::format(
      R"({{"id":"v","kind":"video","clips":[{}]}},{{"id":"m","kind":"audio","clips":[{}]}},)"
      R"({{"id":"x","kind":"text","clips":[{}]}})",
      fmt::join(clips, ","), music, fmt::join(texts, ","));
}

TEST_F(TimelineTest, SegmentedRenderShowsTheSingleRunsFramesAndSound) {
  double end = 0;
  const std::string jobText = job(identityTracks(end), 320, 180,
                                  R"(,"color_grading":{"brightness":0.05,"saturation":0.2})");
  RenderTuning lossless;
  lossless.encoder = std::vector<std::string>{"-c:v", "libx264", "-preset",  "ultrafast",
                                              "-qp",  "0",       "-pix_fmt", "yuv420p"};
  RenderTuning single = lossless;
  single.mode = RenderTuning::Mode::kSingle;
  RenderTuning segmented = lossless;
  segmented.mode = RenderTuning::Mode::kSegmented;
  segmented.bounds.maxWindowClips = 8;
  segmented.bounds.windowSeconds = 2;
  segmented.bounds.maxSoundWindowClips = 10;
  segmented.bounds.soundWindowSeconds = 3;
  segmented.concurrency = 2;

  const Rendered one = render(jobText, path("single.mp4"), single);
  ASSERT_TRUE(one.status) << one.status.error().message;
  const Rendered windows = render(jobText, path("segmented.mp4"), segmented);
  ASSERT_TRUE(windows.status) << windows.status.error().message;

  const auto frames = static_cast<std::size_t>(std::llround(end * kFps));
  const std::vector<std::string> expected = frameHashes(path("single.mp4"), "0:v");
  const std::vector<std::string> actual = frameHashes(path("segmented.mp4"), "0:v");
  ASSERT_EQ(expected.size(), frames);
  ASSERT_EQ(actual.size(), frames);
  for (std::size_t i = 0; i < frames; ++i) EXPECT_EQ(actual[i], expected[i]) << "frame " << i;

  const std::string sound = pcmOf(path("single.mp4"));
  ASSERT_FALSE(sound.empty());
  EXPECT_TRUE(pcmOf(path("segmented.mp4")) == sound) << "the sound differs";
  EXPECT_NEAR(streamDuration(path("segmented.mp4"), "a"), end, 0.0005);

  // One continuous progress stream: frames only grow, one final block at the end.
  const std::vector<std::string> counts = progressValues(windows.progress, "frame");
  const std::vector<std::string> states = progressValues(windows.progress, "progress");
  ASSERT_FALSE(counts.empty());
  ASSERT_EQ(counts.size(), states.size());
  for (std::size_t i = 1; i < counts.size(); ++i) {
    EXPECT_LE(std::stoll(counts[i - 1]), std::stoll(counts[i]));
  }
  EXPECT_EQ(counts.back(), std::to_string(frames));
  EXPECT_EQ(states.back(), "end");
  for (std::size_t i = 0; i + 1 < states.size(); ++i) EXPECT_EQ(states[i], "continue");
  EXPECT_EQ(progressValues(windows.progress, "out_time").back(),
            fmt::format("00:00:{:02}.{:06}", frames / kFps, frames % kFps * 1'000'000 / kFps));

  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".render-")) << entry.path();
  }
}

TEST_F(TimelineTest, TwoThousandClipsRenderWithExactFramesAndSound) {
  std::vector<std::string> clips;
  constexpr int kClips = 2000;
  constexpr double kLength = 0.1;  // 3 frames
  for (int i = 0; i < kClips; ++i) {
    clips.push_back(
        clipJson(i, i % 2 == 0 ? "a" : "b", i * kLength, std::fmod(i * 0.37, 15), kLength));
  }
  const std::string tracks =
      fmt::format(R"({{"id":"v","kind":"video","clips":[{}]}})", fmt::join(clips, ","));
  const Rendered done = render(job(tracks, 160, 90), path("many.mp4"), RenderTuning{});
  ASSERT_TRUE(done.status) << done.status.error().message;
  const double end = kClips * kLength;
  EXPECT_EQ(frameHashes(path("many.mp4"), "0:v").size(),
            static_cast<std::size_t>(std::llround(end * kFps)));
  EXPECT_NEAR(streamDuration(path("many.mp4"), "a"), end, 0.0005);
}

}  // namespace
}  // namespace dr
