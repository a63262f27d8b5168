// End to end: long timelines rendered in windows, with Debian's FFmpeg.
//
// Identity: a cut of 60 clips with gaps, fades, grading, text crossing the window boundaries, a
// text title and music is rendered once in one FFmpeg run and once in small windows, both with
// a lossless encoder (libx264 -qp 0) in place of the platform's. The decoded pictures must be
// identical frame for frame and the decoded sound sample for sample. So must cuts of a few long
// clips at 24, 30 and 60 fps whose windows begin inside the clips, with fades, the grade and
// text across the cuts, from a 25 fps and a 30 fps source with 44.1 kHz sound; both renders'
// sound is then 44.1 kHz, and every frame of either carries the timestamp of its place on the
// frame grid. A clip whose in point lies past its source's end is black and silent on both
// paths. Scale: 2,000 clips render without an argument-size failure, with exactly
// frame(duration) frames and the sound exactly as long as the timeline.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings.h"
#include "process/process.h"
#include "process/testing/run_tool.h"
#include "render/internal/encoder_run.h"
#include "render/render_job.h"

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

// The timestamps of the packets of a file's first video stream, in presentation order, with the
// stream's time base.
struct VideoTimes {
  std::vector<std::int64_t> pts;
  std::int64_t timeBaseDen = 0;
};

VideoTimes videoTimes(const std::string& file) {
  VideoTimes times;
  const auto base = run(kFFprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=time_base", "-of", "csv=p=0", file});
  if (!base || base->find('/') == std::string::npos) return times;
  times.timeBaseDen = std::stoll(base->substr(base->find('/') + 1));
  const auto out = run(kFFprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "packet=pts", "-of", "csv=p=0", file});
  std::istringstream in(out.value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) times.pts.push_back(std::stoll(line));
  }
  std::sort(times.pts.begin(), times.pts.end());
  return times;
}

std::string streamEntry(const std::string& file, const std::string& stream,
                        const std::string& entry) {
  const auto out = run(kFFprobe, {"-v", "error", "-select_streams", stream, "-show_entries",
                                  "stream=" + entry, "-of", "csv=p=0", file});
  return out ? std::string(TrimSpace(*out)) : "";
}

// Frame k of `file` carries the timestamp k / fps exactly, for each of its `frames` frames, and
// its picture and sound last equally long.
void expectOnTheFrameGrid(const std::string& file, int fps, std::size_t frames) {
  const VideoTimes times = videoTimes(file);
  ASSERT_EQ(times.pts.size(), frames) << file;
  ASSERT_EQ(times.timeBaseDen % fps, 0) << file;
  const std::int64_t perFrame = times.timeBaseDen / fps;
  for (std::size_t k = 0; k < frames; ++k) {
    ASSERT_EQ(times.pts[k], static_cast<std::int64_t>(k) * perFrame) << file << " frame " << k;
  }
  EXPECT_EQ(streamEntry(file, "v:0", "avg_frame_rate"), fmt::format("{}/1", fps)) << file;
  EXPECT_EQ(streamEntry(file, "v:0", "duration"), streamEntry(file, "a:0", "duration")) << file;
}

// The platform's encoder replaced by a lossless one, the render run `mode`'s way.
RenderTuning losslessTuning(RenderTuning::Mode mode) {
  RenderTuning tuning;
  tuning.mode = mode;
  tuning.encoder = std::vector<std::string>{"-c:v", "libx264", "-preset",  "ultrafast",
                                            "-qp",  "0",       "-pix_fmt", "yuv420p"};
  return tuning;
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
    // Short GOPs keep the inputs' seeks cheap; stereo sound.
    const auto source = [](const std::string& picture, const std::string& frame, int hz, int rate,
                           const std::string& file) {
      return run(kFFmpeg, {"-v",        "error",
                           "-nostdin",  "-y",
                           "-f",        "lavfi",
                           "-i",        fmt::format("{}={}:d=20", picture, frame),
                           "-f",        "lavfi",
                           "-i",        fmt::format("sine=f={}:d=20:sample_rate={}", hz, rate),
                           "-ac",       "2",
                           "-c:v",      "libx264",
                           "-preset",   "veryfast",
                           "-g",        "12",
                           "-pix_fmt",  "yuv420p",
                           "-c:a",      "aac",
                           "-shortest", path(file)})
          .has_value();
    };
    ASSERT_TRUE(source("testsrc2", "s=320x180:r=30", 330, 48000, "a.mp4"));
    ASSERT_TRUE(source("testsrc", "s=320x180:r=30", 550, 48000, "b.mp4"));
    // 44.1 kHz sound; a 25 fps picture in a time base of 1/12800 and a 30 fps one.
    ASSERT_TRUE(source("testsrc2", "s=160x90:r=25", 440, 44100, "pal.mp4"));
    ASSERT_TRUE(source("testsrc", "s=160x90:r=30", 440, 44100, "hd.mp4"));
    for (const int rate : {48000, 44100}) {
      ASSERT_TRUE(run(kFFmpeg, {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                fmt::format("sine=f=220:d=40:sample_rate={}", rate), "-ac", "2",
                                path(rate == 48000 ? "music.mp3" : "music44.mp3")})
                      .has_value());
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string path(const std::string& name) { return (dir_ / name).string(); }

  static std::string job(const std::string& tracks, int width, int height,
                         const std::string& extra = "", int fps = kFps) {
    return fmt::format(
        R"({{"cut":{{"id":"c","name":"e2e","data":{{"timeline":{{"fps":{},"tracks":[{}]}},)"
        R"("media":[{{"id":"a","url":"x"}},{{"id":"b","url":"y"}},{{"id":"m","url":"z"}},)"
        R"({{"id":"pal","url":"p"}},{{"id":"hd","url":"h"}},{{"id":"m44","url":"w"}}],)"
        R"("format":{{"width":{},"height":{},"name":"16:9"}}{}}}}},)"
        R"("sources":{{"a":"{}","b":"{}","m":"{}","pal":"{}","hd":"{}","m44":"{}"}}}})",
        fps, tracks, width, height, extra, path("a.mp4"), path("b.mp4"), path("music.mp3"),
        path("pal.mp4"), path("hd.mp4"), path("music44.mp3"));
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
  const RenderTuning single = losslessTuning(RenderTuning::Mode::kSingle);
  RenderTuning segmented = losslessTuning(RenderTuning::Mode::kSegmented);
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

// A few long clips, cut into windows of about a second inside them: a fade-out and a fade-in
// across cuts, a clip from a 25 fps source (a time base of 1/12800: a window may begin inside
// it only every third frame at 30 fps), the document's grade, text across the cuts and music.
// Clip lengths that are no whole number of frames, nor the windows of milliseconds; the
// timeline ends on the frame grid of every rate, so that picture and sound end together.
std::string longClipTracks(double& end) {
  const std::vector<std::string> clips = {
      clipJson(0, "pal", 0, 1.37, 4.3, R"(,"video":{"fadeOut":1.2})"),
      clipJson(1, "hd", 4.3, 7.01, 3.9, R"(,"video":{"fadeIn":1.5})"),
      clipJson(2, "pal", 8.6, 12.2, 2.9),
  };
  end = 11.5;
  const std::vector<std::string> texts = {
      textJson("t1", "Across the cuts", 0.9, 6.27, 30, R"("fadeIn":1,"fadeOut":1.4)")};
  return fmt::format(
      R"({{"id":"v","kind":"video","clips":[{}]}},{{"id":"m","kind":"audio","clips":[{}]}},)"
      R"({{"id":"x","kind":"text","clips":[{}]}})",
      fmt::join(clips, ","),
      R"({"id":"mu","mediaId":"m44","start":0.5,"in":3,"duration":10,"volume":0.4})",
      fmt::join(texts, ","));
}

TEST_F(TimelineTest, WindowsInsideClipsShowTheSingleRunsFramesAndSound) {
  double end = 0;
  const std::string tracks = longClipTracks(end);
  for (const int fps : {24, 30, 60}) {
    SCOPED_TRACE(fmt::format("{} fps", fps));
    const std::string jobText =
        job(tracks, 160, 90, R"(,"color_grading":{"contrast":0.2,"temperature":0.1})", fps);
    RenderTuning segmented = losslessTuning(RenderTuning::Mode::kSegmented);
    segmented.bounds.windowSeconds = 1;
    segmented.bounds.minWindowSeconds = 1;
    segmented.concurrency = 2;
    const std::string one = path(fmt::format("long-{}-single.mp4", fps));
    const std::string windows = path(fmt::format("long-{}-segmented.mp4", fps));
    const Rendered single = render(jobText, one, losslessTuning(RenderTuning::Mode::kSingle));
    ASSERT_TRUE(single.status) << single.status.error().message;
    const Rendered split = render(jobText, windows, segmented);
    ASSERT_TRUE(split.status) << split.status.error().message;

    const auto frames = static_cast<std::size_t>(std::llround(end * fps));
    const std::vector<std::string> expected = frameHashes(one, "0:v");
    const std::vector<std::string> actual = frameHashes(windows, "0:v");
    ASSERT_EQ(expected.size(), frames);
    ASSERT_EQ(actual.size(), frames);
    for (std::size_t i = 0; i < frames; ++i) EXPECT_EQ(actual[i], expected[i]) << "frame " << i;
    EXPECT_TRUE(pcmOf(windows) == pcmOf(one)) << "the sound differs";
    EXPECT_EQ(streamEntry(one, "a:0", "sample_rate"), "44100");
    EXPECT_EQ(streamEntry(windows, "a:0", "sample_rate"), "44100");
    expectOnTheFrameGrid(one, fps, frames);
    expectOnTheFrameGrid(windows, fps, frames);
  }
}

// The frames [from, to) of `file` as planes of 8-bit luma.
std::string lumaOf(const std::string& file, std::size_t from, std::size_t to) {
  return run(kFFmpeg, {"-v", "error", "-nostdin", "-i", file, "-vf",
                       fmt::format("select='between(n,{},{})',extractplanes=y", from, to - 1),
                       "-vsync", "0", "-f", "rawvideo", "-"})
      .value_or("");
}

TEST_F(TimelineTest, AClipPastItsSourcesEndIsBlackAndSilent) {
  // The sources last 20 s: the middle clip starts 1 s past the end.
  const std::string tracks =
      fmt::format(R"({{"id":"v","kind":"video","clips":[{},{},{}]}})", clipJson(0, "a", 0, 2, 1.5),
                  clipJson(1, "b", 1.5, 21, 1.5), clipJson(2, "a", 3, 18.9, 1.5));
  const std::string jobText = job(tracks, 160, 90);
  RenderTuning segmented = losslessTuning(RenderTuning::Mode::kSegmented);
  segmented.bounds.windowSeconds = 1;
  segmented.bounds.minWindowSeconds = 1;
  for (const RenderTuning& tuning : {losslessTuning(RenderTuning::Mode::kSingle), segmented}) {
    const bool windowed = tuning.mode == RenderTuning::Mode::kSegmented;
    SCOPED_TRACE(windowed ? "segmented" : "one run");
    const std::string output = path(windowed ? "past-segmented.mp4" : "past-single.mp4");
    const Rendered done = render(jobText, output, tuning);
    ASSERT_TRUE(done.status) << done.status.error().message;
    expectOnTheFrameGrid(output, kFps, 135);
    // Frames 45 to 89 are black (a limited-range luma of 16)...
    const std::string luma = lumaOf(output, 45, 90);
    ASSERT_EQ(luma.size(), 45u * 160 * 90);
    EXPECT_TRUE(std::all_of(luma.begin(), luma.end(), [](char y) { return y == 16; }));
    // ...and silent but where the neighbours' sound spreads into them in the AAC frames at
    // their edges; the last clip, which runs past its source's end, holds its last frame.
    const std::string pcm = pcmOf(output);
    const auto sample = [&](double seconds) {
      float value = 0;
      std::memcpy(&value, pcm.data() + 8 * std::llround(seconds * 48000), sizeof value);
      return value;
    };
    ASSERT_GE(pcm.size(), 8u * 4.5 * 48000);
    for (double t = 1.6; t < 2.9; t += 0.01) ASSERT_EQ(sample(t), 0.0f) << t << " s";
    EXPECT_NE(sample(1.0), 0.0f);
    EXPECT_NE(sample(3.5), 0.0f);
    EXPECT_EQ(lumaOf(output, 128, 129), lumaOf(output, 134, 135));
  }
}

TEST_F(TimelineTest, TwoThousandClipsRenderWithExactFramesAndSound) {
  // Two frames each at 24 fps: windows of 16 frames, no whole number of milliseconds, so that
  // hundreds of joins would move the picture off the grid if any of them rounded.
  constexpr int kFps24 = 24;
  std::vector<std::string> clips;
  constexpr int kClips = 2000;
  constexpr double kLength = 2.0 / kFps24;
  for (int i = 0; i < kClips; ++i) {
    clips.push_back(
        clipJson(i, i % 2 == 0 ? "a" : "b", i * kLength, std::fmod(i * 0.37, 15), kLength));
  }
  const std::string tracks =
      fmt::format(R"({{"id":"v","kind":"video","clips":[{}]}})", fmt::join(clips, ","));
  const Rendered done = render(job(tracks, 160, 90, "", kFps24), path("many.mp4"), RenderTuning{});
  ASSERT_TRUE(done.status) << done.status.error().message;
  const double end = kClips * kLength;
  expectOnTheFrameGrid(path("many.mp4"), kFps24, 2 * kClips);
  EXPECT_NEAR(streamDuration(path("many.mp4"), "a"), end, 0.0005);
}

}  // namespace
}  // namespace dr
