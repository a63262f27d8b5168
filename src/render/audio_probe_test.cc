/*
 * Checks the probe in two ways. Small generated files go through the installed ffmpeg and ffprobe,
 * which covers the answers and the failures that read as no audio. Lambdas in place of the process
 * runner record the arguments they get, which pins the exact command line and the number of runs.
 */
#include "render/audio_probe.h"

#include <gtest/gtest.h>

#include <functional>

#include "render/testing/scratch_dir.h"

namespace dr {
namespace {

constexpr const char* kFFmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFFprobe = "/usr/bin/ffprobe";

// A 0.2 s file made with FFmpeg's generated sources.
std::string makeMedia(const ScratchDir& dir, const std::string& name, bool with_audio) {
  ProcessSpec spec;
  spec.program = kFFmpeg;
  spec.args = {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=s=64x36:r=10:d=0.2"};
  if (with_audio) {
    // The sound is a second input, so it has to come before the output's codec options and path:
    // FFmpeg applies options to the next file named.
    spec.args.insert(spec.args.end(), {"-f", "lavfi", "-i", "sine=d=0.2", "-c:a", "aac"});
  }
  const std::string path = dir / name;
  spec.args.insert(spec.args.end(), {"-c:v", "mpeg4", "-shortest", path});
  // A fatal ASSERT cannot be used here, because the function returns a value.
  EXPECT_TRUE(RunProcess(spec, CancelToken()));
  return path;
}

TEST(AudioProbeTest, AnswersFromFFprobeAndReadsEveryFailureAsNoAudio) {
  ScratchDir dir;
  const std::string with_audio = makeMedia(dir, "sound.mp4", true);
  const std::string silent = makeMedia(dir, "silent.mov", false);
  const std::string garbage = dir.Write("garbage.mp4", "not a movie");
  CancelToken cancelled;
  cancelled.Cancel();

  struct Case {
    const char* name;
    AudioProbe probe;
    std::string path;
    bool has_audio;
  };
  // Each row builds its own probe and so its own map. With one map for all, the `true` stored for
  // `with_audio` by the first row would also answer the rows with a missing ffprobe and a
  // cancelled run.
  const Case cases[] = {
      {"audio stream", {RunProcess, kFFprobe, CancelToken()}, with_audio, true},
      {"no audio stream", {RunProcess, kFFprobe, CancelToken()}, silent, false},
      {"unreadable file", {RunProcess, kFFprobe, CancelToken()}, garbage, false},
      {"missing file", {RunProcess, kFFprobe, CancelToken()}, dir / "missing.mp4", false},
      {"missing ffprobe", {RunProcess, "/nonexistent/ffprobe", CancelToken()}, with_audio, false},
      {"cancelled run", {RunProcess, kFFprobe, cancelled}, with_audio, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.probe(c.path), c.has_audio) << c.name;
}

TEST(AudioProbeTest, AsksWithTheFileProtocolAndTheFilesInputFormat) {
  std::vector<std::string> seen;
  AudioProbe probe{[&](const ProcessSpec& spec, const CancelToken&) {
                     seen = spec.args;
                     return std::expected<ProcessResult, Error>(ProcessResult{"audio\n"});
                   },
                   kFFprobe, CancelToken()};
  EXPECT_TRUE(probe("/media/take.webm"));
  // The `.webm` extension becomes the input format `matroska`, and the path stands last, behind
  // the options that apply to it.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"-v", "error", "-protocol_whitelist", "file", "-f",
                                      "matroska", "-select_streams", "a", "-show_entries",
                                      "stream=codec_type", "-of", "csv=p=0", "/media/take.webm"}));
}

TEST(AudioProbeTest, AsksOncePerPathAndCopiesShareTheAnswers) {
  std::vector<std::string> asked;
  const ProcessRunner runner = [&](const ProcessSpec& spec, const CancelToken&) {
    asked.push_back(spec.args.back());
    const bool sound = spec.args.back() != "/media/silent.mov";
    return std::expected<ProcessResult, Error>(ProcessResult{sound ? "audio\n" : ""});
  };
  const std::function<bool(const std::string&)> hasAudio =
      AudioProbe{runner, kFFprobe, CancelToken()};
  const std::function<bool(const std::string&)> copy = hasAudio;

  EXPECT_TRUE(hasAudio("/media/take.mp4"));
  EXPECT_FALSE(hasAudio("/media/silent.mov"));
  EXPECT_TRUE(copy("/media/take.mp4"));
  EXPECT_FALSE(copy("/media/silent.mov"));
  EXPECT_TRUE(hasAudio("/media/take.mp4"));
  // Five questions led to two runs. The `false` for the silent file is remembered as well, so a
  // negative answer is not asked for again.
  EXPECT_EQ(asked, (std::vector<std::string>{"/media/take.mp4", "/media/silent.mov"}));

  // Another run makes its own probe, which asks afresh.
  const AudioProbe next_run{runner, kFFprobe, CancelToken()};
  EXPECT_TRUE(next_run("/media/take.mp4"));
  // The third entry is the new probe's own question; its map started empty although the runner is
  // the same.
  EXPECT_EQ(asked.size(), 3u);
}

}  // namespace
}  // namespace dr
