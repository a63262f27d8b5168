/*
 * Checks MediaProbe in three ways: with real ffmpeg and ffprobe runs on small generated files,
 * with hand-written reports given straight to ReadReport, and with a fake runner that records what
 * it is asked. The first test depends on the generated media's rate and length, which fix the
 * expected times. The last one sees the shared memo and the parallel probing from outside, through
 * the recorded argument lists and a counter of running calls.
 */
#include "render/media_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "render/testing/scratch_dir.h"

namespace dr {
namespace {

constexpr const char* kFFmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFFprobe = "/usr/bin/ffprobe";

// A 0.5 s file of 10 frames per second made with FFmpeg's generated sources.
std::string makeMedia(const ScratchDir& dir, const std::string& name, bool with_audio) {
  ProcessSpec spec;
  spec.program = kFFmpeg;
  // FFmpeg applies options to the next file named, so each input's options stand before its "-i"
  // and the output path must come last.
  spec.args = {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=s=64x36:r=10:d=0.5"};
  if (with_audio) {
    spec.args.insert(spec.args.end(),
                     {"-f", "lavfi", "-i", "sine=d=0.5:sample_rate=44100", "-c:a", "aac"});
  }
  const std::string path = dir / name;
  // The name keeps the .webm extension that the probe goes by, but the muxer is forced to Matroska
  // because FFmpeg's WebM muxer refuses MPEG-4 video and AAC sound.
  if (name.ends_with(".webm")) spec.args.insert(spec.args.end(), {"-f", "matroska"});
  spec.args.insert(spec.args.end(), {"-c:v", "mpeg4", "-shortest", path});
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(RunProcess(spec, CancelToken()));
  return path;
}

TEST(MediaProbeTest, AnswersFromFFprobeAndReadsEveryFailureAsUnknown) {
  ScratchDir dir;
  const std::string with_audio = makeMedia(dir, "sound.mp4", true);
  const std::string silent = makeMedia(dir, "silent.mov", false);
  // Matroska has no header the render reads itself.
  const std::string matroska = makeMedia(dir, "sound.webm", true);
  // Read as a box, "not " is a size of about 1.85 billion, which leads past the end of the file.
  // The header reader gives none and ffprobe is asked, which fails too.
  const std::string garbage = dir.Write("garbage.mp4", "not a movie");
  CancelToken cancelled;
  cancelled.Cancel();

  struct Case {
    const char* name;
    MediaProbe probe;
    std::string path;
    bool has_audio;
    std::optional<double> last_frame;
    std::optional<SoundFormat> sound;
  };
  // Each case holds its probe by value. The copies share one memo, so the cases that use `probe`
  // also share its answers.
  const MediaProbe probe{RunProcess, kFFprobe, CancelToken()};
  const MediaProbe noFFprobe{RunProcess, "/nonexistent/ffprobe", CancelToken()};
  const MediaProbe cancelledRun{RunProcess, kFFprobe, cancelled};
  // Half a second at 10 frames per second is five frames, at 0, 0.1, 0.2, 0.3 and 0.4, hence the
  // 0.4. The runs that must fail use the Matroska file, because a movie would still be answered
  // from its own header.
  const Case cases[] = {
      {"audio stream", probe, with_audio, true, 0.4, SoundFormat{44100, "fltp"}},
      {"no audio stream", probe, silent, false, 0.4, std::nullopt},
      {"unreadable file", probe, garbage, false, std::nullopt, std::nullopt},
      {"missing file", probe, dir / "missing.mp4", false, std::nullopt, std::nullopt},
      // Matroska keeps no stream durations: the last frame is placed from the file's end (here
      // where it is: the muxer starts the picture 23 ms late).
      {"matroska", probe, matroska, true, 0.423, SoundFormat{44100, "fltp"}},
      {"missing ffprobe", noFFprobe, matroska, false, std::nullopt, std::nullopt},
      {"cancelled run", cancelledRun, matroska, false, std::nullopt, std::nullopt},
      // A movie's own header still tells its sound and frames, but not the sound's format.
      {"a movie without ffprobe", noFFprobe, with_audio, true, 0.4, std::nullopt},
  };
  for (const Case& c : cases) {
    const MediaFacts facts = c.probe.Describe({c.path}).at(c.path);
    EXPECT_EQ(facts.hasAudio, c.has_audio) << c.name;
    EXPECT_EQ(c.probe.HasAudio(c.path), c.has_audio) << c.name;
    // Must be fatal: the optional is dereferenced below.
    ASSERT_EQ(facts.lastVideoFrame.has_value(), c.last_frame.has_value()) << c.name;
    if (c.last_frame) {
      EXPECT_NEAR(*facts.lastVideoFrame, *c.last_frame, 1e-6) << c.name;
    }
    EXPECT_EQ(c.probe.Sound(c.path), c.sound) << c.name;
  }
}

TEST(MediaProbeTest, ReadsTheReportsOfOtherContainers) {
  struct Case {
    const char* name;
    std::string report;
    bool has_audio;
    std::optional<double> last_frame;
  };
  // In the first case the file ends at -0.007 + 3.008 = 3.001. One frame of 1/30 s earlier, moved
  // by 0.007 to a clock that starts at the file's start, gives about 2.9747. A cover picture does
  // not count as video whatever its rate, and a rate of 0/0 gives no frame length to subtract.
  const Case cases[] = {
      // Matroska keeps no stream duration and may start before 0: the file's end and start
      // stand in, and the clock starts at the file's start.
      {"webm",
       "[STREAM]\ncodec_type=video\navg_frame_rate=30/1\nstart_time=0.007000\nduration=N/A\n"
       "DISPOSITION:attached_pic=0\n[/STREAM]\n[STREAM]\ncodec_type=audio\nsample_fmt=fltp\n"
       "sample_rate=48000\navg_frame_rate=0/0\nstart_time=-0.007000\nduration=N/A\n"
       "DISPOSITION:attached_pic=0\n[/STREAM]\n[FORMAT]\nstart_time=-0.007000\n"
       "duration=3.008000\n[/FORMAT]\n",
       true, 3.001 - 1.0 / 30 + 0.007},
      {"a song with a cover picture",
       "[STREAM]\ncodec_type=audio\nsample_fmt=fltp\nsample_rate=44100\navg_frame_rate=0/0\n"
       "[/STREAM]\n[STREAM]\ncodec_type=video\navg_frame_rate=90000/1\n"
       "DISPOSITION:attached_pic=1\n[/STREAM]\n[FORMAT]\nstart_time=0\nduration=180\n[/FORMAT]\n",
       true, std::nullopt},
      {"a video stream without a frame rate",
       "[STREAM]\ncodec_type=video\navg_frame_rate=0/0\nduration=4\n[/STREAM]\n", false,
       std::nullopt},
      {"nothing", "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const MediaProbe::Answer answer = MediaProbe::ReadReport(c.report);
    EXPECT_EQ(answer.facts.hasAudio, c.has_audio) << c.name;
    ASSERT_EQ(answer.facts.lastVideoFrame.has_value(), c.last_frame.has_value()) << c.name;
    if (c.last_frame) {
      EXPECT_NEAR(*answer.facts.lastVideoFrame, *c.last_frame, 1e-9) << c.name;
    }
  }
}

TEST(MediaProbeTest, AsksOncePerPathWithTheFileProtocolAndTheFilesInputFormat) {
  std::mutex mu;
  std::vector<std::vector<std::string>> asked;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  // Describe calls this from several threads at once, so the list is guarded by the mutex and the
  // counters are atomic.
  const ProcessRunner runner = [&](const ProcessSpec& spec, const CancelToken&) {
    const int now = ++running;
    most = std::max(most.load(), now);
    {
      std::lock_guard lock(mu);
      asked.push_back(spec.args);
    }
    // Keeps each call running long enough for the others to overlap with it; without the wait,
    // calls could finish one by one and `most` stay at 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --running;
    // The path is the last argument. The silent file gets an empty report, which reads as no
    // audio.
    const bool sound = spec.args.back() != "/media/silent.mov";
    return std::expected<ProcessResult, Error>(
        ProcessResult{sound ? "[STREAM]\ncodec_type=audio\n[/STREAM]\n" : ""});
  };
  const MediaProbe probe{runner, kFFprobe, CancelToken()};
  const MediaProbe copy = probe;
  // These files need not exist: the header reader gives none for a path it cannot open, so the
  // .mov and .mp4 paths reach the runner as well.
  const std::vector<std::string> paths = {"/media/take.webm", "/media/silent.mov", "/media/b.mp4",
                                          "/media/c.mp4"};
  const auto facts = probe.Describe(paths);
  EXPECT_TRUE(facts.at("/media/take.webm").hasAudio);
  EXPECT_FALSE(facts.at("/media/silent.mov").hasAudio);
  EXPECT_TRUE(copy.HasAudio("/media/b.mp4"));
  EXPECT_FALSE(copy.HasAudio("/media/silent.mov"));
  // Four paths, four runs: the two HasAudio calls on the copy were answered from the memo it
  // shares with `probe`.
  EXPECT_EQ(asked.size(), 4u) << "each file is asked once";
  EXPECT_GT(most.load(), 1) << "the files are asked at the same time";
  // Parallel runs are recorded in no fixed order, so the one of interest is found by its path.
  for (const auto& args : asked) {
    if (args.back() != "/media/take.webm") continue;
    EXPECT_EQ(args,
              (std::vector<std::string>{
                  "-v", "error", "-protocol_whitelist", "file", "-f", "matroska", "-show_entries",
                  "stream=codec_type,sample_rate,sample_fmt,avg_frame_rate,start_time,"
                  "duration:stream_disposition=attached_pic:format=start_time,duration",
                  "-of", "default", "/media/take.webm"}));
  }

  // Another run makes its own probe, which asks afresh.
  const MediaProbe next_run{runner, kFFprobe, CancelToken()};
  EXPECT_TRUE(next_run.HasAudio("/media/take.webm"));
  // The four earlier runs and one more, as the new probe starts with an empty memo.
  EXPECT_EQ(asked.size(), 5u);
}

}  // namespace
}  // namespace dr
