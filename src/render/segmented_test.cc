// The segmented render's failure paths with a stand-in runner: the first failing run names its
// step and stops its siblings, a cancelled render stops every run, and the work directory is
// gone on every way out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "render/internal/encoder_run.h"
#include "render/testing/scratch_dir.h"
#include "render/testing/stand_in_ffmpeg.h"

namespace dr {
namespace {

using ::testing::MatchesRegex;

constexpr const char* kFFmpeg = "/tools/ffmpeg";
constexpr const char* kFFprobe = "/tools/ffprobe";

// Runs stand in for FFmpeg: the run writing `failing` fails at once; every other encoder run
// waits until it is cancelled (then "signal: killed") or 10 s pass (then success).
struct BlockingRunner {
  std::string failing;
  std::atomic<int> started{0};
  std::atomic<int> killed{0};

  ProcessRunner runner() {
    return [this](const ProcessSpec& spec,
                  const CancelToken& cancel) -> std::expected<ProcessResult, Error> {
      if (spec.program == kFFprobe) {
        return ProcessResult{
            "[STREAM]\ncodec_type=audio\nsample_fmt=fltp\nsample_rate=48000\n"
            "[/STREAM]\n"};
      }
      ++started;
      const std::string& output = spec.args.back();
      if (!failing.empty() && output.ends_with(failing)) {
        if (spec.stderr_sink) spec.stderr_sink("boom\n");
        return Failf("exit status 1");
      }
      pollfd fd{cancel.WaitFd(), POLLIN, 0};
      if (::poll(&fd, 1, 10'000) == 1) {
        ++killed;
        return Failf("signal: killed");
      }
      return ProcessResult{};
    };
  }
};

Cut manyClips(int count) {
  Cut cut;
  Timeline timeline;
  timeline.fps = 30;
  Track video;
  video.id = "v";
  video.kind = "video";
  video.clips = std::vector<Clip>{};
  for (int i = 0; i < count; ++i) {
    Clip clip;
    clip.id = "c" + std::to_string(i);
    clip.media_id = "m1";
    clip.start = i;
    clip.duration = 1;
    video.clips->push_back(clip);
  }
  timeline.tracks = std::vector<Track>{video};
  cut.data.timeline = std::move(timeline);
  MediaSource media;
  media.id = "m1";
  media.url = "https://cdn.example/m1.mp4";
  cut.data.media = std::vector<MediaSource>{media};
  return cut;
}

class SegmentedRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { sources_ = {{"m1", dir_.Write("clip.mp4", "stand-in media")}}; }

  Status render(BlockingRunner& runner, const CancelToken& cancel) {
    RenderTuning tuning;
    tuning.mode = RenderTuning::Mode::kSegmented;
    tuning.bounds.maxWindowClips = 2;
    tuning.concurrency = 3;
    return renderDesktopCutWith(runner.runner(), "", cancel, manyClips(12), sources_, kFFmpeg,
                                kFFprobe, dir_ / "out.mp4", -1, tuning);
  }

  std::vector<std::string> leftOver() const { return dir_.EntriesStartingWith(".render-"); }

  ScratchDir dir_;
  std::map<std::string, std::string> sources_;
};

TEST_F(SegmentedRenderTest, TheFirstFailingRunNamesItsStepAndStopsTheOthers) {
  BlockingRunner runner;
  runner.failing = "window-00001.mp4";
  const Status status = render(runner, CancelToken());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            "desktop encoder failed: video window 2 of 6: exit status 1 (boom)");
  // The sound window and the first video window were running and were stopped; the sound's
  // encode (waiting for its windows) and the later windows never started.
  EXPECT_GE(runner.killed.load(), 1);
  EXPECT_EQ(runner.started.load(), runner.killed.load() + 1);
  EXPECT_TRUE(leftOver().empty());
}

TEST_F(SegmentedRenderTest, CancellingStopsEveryRun) {
  BlockingRunner runner;
  CancelToken cancel;
  std::thread canceller([&] {
    while (runner.started.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel.Cancel();
  });
  const Status status = render(runner, cancel);
  canceller.join();
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message,
              MatchesRegex("desktop encoder failed: (video|sound) window [0-9]+ of [0-9]+: "
                           "signal: killed \\(\\)"));
  EXPECT_EQ(runner.started.load(), runner.killed.load());
  EXPECT_TRUE(leftOver().empty());
}

// The windows of a render on the GPU, with a stand-in FFmpeg that has NVENC.
class SegmentedGpuRenderTest : public SegmentedRenderTest {
 protected:
  RenderTuning onTheGpu(std::size_t concurrency) const {
    RenderTuning tuning;
    tuning.mode = RenderTuning::Mode::kSegmented;
    tuning.bounds.maxWindowClips = 2;
    tuning.concurrency = concurrency;
    tuning.probe.emplace();
    tuning.probe->platform = Platform::kLinux;
    return tuning;
  }
};

TEST_F(SegmentedGpuRenderTest, AfterAWindowFailsOnTheGpuEveryWindowIsEncodedInSoftware) {
  testing::StandInFFmpeg stand_in{{"h264_nvenc"}, {}};
  stand_in.renders = {{"*h264_nvenc*window-00002.mp4*", "fail"}};
  const std::string ffmpeg = stand_in.WriteTo(dir_);
  ASSERT_TRUE(renderDesktopCutWith(RunProcess, "", CancelToken(), manyClips(12), sources_, ffmpeg,
                                   "/bin/false", dir_ / "out.mp4", -1, onTheGpu(3)));

  // The join copies one stream: each window's last encode, which made its file, is libx264's.
  std::map<std::string, std::string> last_encode;
  bool failed_on_gpu = false;
  for (const std::string& call : testing::StandInCalls(ffmpeg)) {
    const auto file = call.rfind("/window-");
    if (file == std::string::npos || !call.ends_with(".mp4")) continue;
    last_encode[call.substr(file + 1)] = call;
    failed_on_gpu |= call.ends_with("window-00002.mp4") && call.find("h264_nvenc") != call.npos;
  }
  EXPECT_TRUE(failed_on_gpu);
  ASSERT_EQ(last_encode.size(), 6u);
  for (const auto& [file, call] : last_encode) {
    EXPECT_THAT(call, ::testing::HasSubstr(" -c:v libx264 -preset veryfast -pix_fmt yuv420p "
                                           "-b:v 25M -threads 4 "))
        << file;
  }
  EXPECT_TRUE(leftOver().empty());
}

TEST_F(SegmentedGpuRenderTest, NvencWindowsStayWithinItsSessions) {
  std::mutex mu;
  std::condition_variable changed;
  std::size_t running = 0;
  std::size_t most = 0;
  const ProcessRunner runner = [&](const ProcessSpec& spec,
                                   const CancelToken&) -> std::expected<ProcessResult, Error> {
    if (spec.args.back() == "-encoders") return ProcessResult{" V....D h264_nvenc  NVENC\n"};
    if (spec.args.back().find("/window-") == std::string::npos) return ProcessResult{};
    std::unique_lock lock(mu);
    most = std::max(most, ++running);
    changed.notify_all();
    // Each window holds its session until three run, and a little longer, so that a fourth
    // would be seen.
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return running >= 3; });
    changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return running > 3; });
    --running;
    return ProcessResult{};
  };
  const Status status = renderDesktopCutWith(runner, "", CancelToken(), manyClips(12), sources_,
                                             kFFmpeg, kFFprobe, dir_ / "out.mp4", -1, onTheGpu(4));
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(most, 3u);
}

}  // namespace
}  // namespace dr
