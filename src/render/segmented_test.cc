// The segmented render's failure paths with a stand-in runner: the first failing run names its
// step and stops its siblings, a cancelled render stops every run, and the work directory is
// gone on every way out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "render/internal/encoder_run.h"
#include "render/testing/scratch_dir.h"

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

}  // namespace
}  // namespace dr
