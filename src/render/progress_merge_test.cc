/*
 * Checks the merged progress stream in three ways: its keys against those of a real FFmpeg run,
 * its values against blocks made by hand, and its form when nothing is known. The tests feed text
 * through `merged`, which plays each part from a file into a ProgressMerge and returns what that
 * wrote, and cut the result into blocks with `blocksOf`. The first test needs FFmpeg with libx264
 * at the path below.
 */
#include "render/progress_merge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "process/process.h"
#include "render/testing/scratch_dir.h"

namespace dr {
namespace {

constexpr const char* kFFmpeg = "/usr/bin/ffmpeg";

using Block = std::vector<std::pair<std::string, std::string>>;

// The key=value blocks of progress text, each ending with its "progress" line.
std::vector<Block> blocksOf(const std::string& text) {
  // The last block is the one being filled. Each "progress=" line opens a new one, so the final
  // block is empty or unfinished and is dropped below; empty text gives no blocks.
  std::vector<Block> blocks(1);
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = text.substr(at, nl - at);
    const std::size_t equals = line.find('=');
    blocks.back().emplace_back(line.substr(0, equals),
                               equals == std::string::npos ? "" : line.substr(equals + 1));
    if (line.starts_with("progress=")) blocks.emplace_back();
  }
  blocks.pop_back();
  return blocks;
}

// Keeps order and duplicates, so comparing two results also checks the order of the keys.
std::vector<std::string> keysOf(const Block& block) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : block) keys.push_back(key);
  return keys;
}

// FFmpeg's progress text for one encode of `args`.
std::string ffmpegProgress(std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = kFFmpeg;
  // With "pipe:1" the progress goes to standard output, which is captured. A failed run gives ""
  // after the failed expectation.
  spec.args = {"-v", "error", "-nostdin", "-progress", "pipe:1", "-y"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.stdout_mode = OutputMode::kCapture;
  auto done = RunProcess(spec, CancelToken());
  EXPECT_TRUE(done) << done.error().message;
  return done ? done->captured_stdout : "";
}

// Merges the progress `texts` of parts 0, 1, ... in that order, every block written, then
// ends with `frames` frames of `output`; the merged text.
std::string merged(const ScratchDir& dir, const std::vector<std::string>& texts,
                   std::int64_t frames, const std::string& output) {
  const std::string merged_path = dir / "merged.txt";
  const int out = ::open(merged_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(out, 0);
  {
    // A zero interval makes every Report write its block. The parts are followed one after the
    // other on this thread, so the order of the blocks is fixed, unlike in a render with
    // concurrent runs.
    ProgressMerge merge(out, texts.size(), 30, std::chrono::milliseconds(0));
    for (std::size_t part = 0; part < texts.size(); ++part) {
      const std::string in_path = dir.Write("part" + std::to_string(part) + ".txt", texts[part]);
      const int in = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
      merge.Follow(part, in);
      ::close(in);
    }
    merge.End(frames, output);
  }
  ::close(out);
  return ReadWholeFile(merged_path);
}

TEST(ProgressMergeTest, EveryBlockHasTheKeysOfOneFFmpegRunInItsOrder) {
  ScratchDir dir;
  // A one-run render in small (picture and sound into one MP4), and two windows as the
  // segmented render encodes them (picture only).
  const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc2=s=64x36:r=30:d=1"};
  std::vector<std::string> one_run = picture;
  one_run.insert(one_run.end(), {"-f", "lavfi", "-i", "sine=d=1", "-c:v", "libx264", "-preset",
                                 "ultrafast", "-c:a", "aac", dir / "one.mp4"});
  const std::vector<Block> reference = blocksOf(ffmpegProgress(one_run));
  ASSERT_FALSE(reference.empty());
  // The first block can stand for the whole reference only if all of them have the same keys.
  for (const Block& block : reference) ASSERT_EQ(keysOf(block), keysOf(reference.front()));

  std::vector<std::string> windows;
  for (const char* name : {"w0.mp4", "w1.mp4"}) {
    std::vector<std::string> window = picture;
    window.insert(window.end(), {"-an", "-c:v", "libx264", "-preset", "ultrafast", dir / name});
    windows.push_back(ffmpegProgress(window));
  }
  // Each window is one second at 30 fps, hence 60 frames. one.mp4 exists from the reference run,
  // so the last block has a file size to give.
  const std::vector<Block> blocks = blocksOf(merged(dir, windows, 60, dir / "one.mp4"));
  // At least one block from each of the two windows, and the one End writes.
  ASSERT_GE(blocks.size(), 3u);
  for (const Block& block : blocks) EXPECT_EQ(keysOf(block), keysOf(reference.front()));
  EXPECT_EQ(blocks.back().back().second, "end");
}

TEST(ProgressMergeTest, ValuesAreThoseOfTheWholeRender) {
  ScratchDir dir;
  const auto block = [](std::string frame, std::string q, std::string size, std::string dup,
                        std::string drop, std::string state) {
    // fps, bitrate, the times and speed are filler: the merge doesn't read them but works out its
    // own from the frames, the sizes and the clock.
    return "frame=" + frame + "\nfps=0.00\nstream_0_0_q=" + q +
           "\nbitrate=N/A\ntotal_size=" + size +
           "\nout_time_us=0\nout_time_ms=0\nout_time=00:00:00.000000\ndup_frames=" + dup +
           "\ndrop_frames=" + drop + "\nspeed=N/A\nprogress=" + state + "\n";
  };
  // 2000 bytes differ from the 1500 the runs report together, so the last block shows whether the
  // size came from the file.
  const std::string output = dir.Write("out.mp4", std::string(2000, 'x'));
  // Bitrate is bits over milliseconds of picture: 10 frames last 333.333 ms, so 1000 bytes give
  // 8000 / 333.333 = 24.0. At 15 frames, or 500 ms, 1000 bytes give 16.0, 1500 give 24.0 and 2000
  // give 32.0. The second run's "end" must come out as "continue".
  const std::string text = merged(dir,
                                  {block("10", "28.0", "1000", "0", "1", "continue"),
                                   block("5", "30.0", "N/A", "2", "0", "continue") +
                                       block("5", "-1.0", "500", "2", "0", "end")},
                                  15, output);

  // Block by block.
  const std::vector<std::string> expected = {
      "frame=10 stream_0_0_q=28.0 bitrate=  24.0kbits/s total_size=1000 out_time_us=333333 "
      "dup_frames=0 drop_frames=1 progress=continue",
      // The second run's size is not known yet; its quality is the one reported.
      "frame=15 stream_0_0_q=30.0 bitrate=  16.0kbits/s total_size=1000 out_time_us=500000 "
      "dup_frames=2 drop_frames=1 progress=continue",
      "frame=15 stream_0_0_q=-1.0 bitrate=  24.0kbits/s total_size=1500 out_time_us=500000 "
      "dup_frames=2 drop_frames=1 progress=continue",
      // The last block gives the finished file's size.
      "frame=15 stream_0_0_q=-1.0 bitrate=  32.0kbits/s total_size=2000 out_time_us=500000 "
      "dup_frames=2 drop_frames=1 progress=end",
  };
  // fps and speed follow the clock; out_time_ms and out_time restate out_time_us.
  const std::set<std::string> skipped = {"fps", "speed", "out_time_ms", "out_time"};
  std::vector<std::string> got;
  for (const Block& block : blocksOf(text)) {
    std::string line;
    for (const auto& [key, value] : block) {
      if (!skipped.contains(key)) line += (line.empty() ? "" : " ") + key + "=" + value;
    }
    got.push_back(line);
  }
  EXPECT_EQ(got, expected);
}

TEST(ProgressMergeTest, NothingKnownReadsAsFFmpegWritesIt) {
  ScratchDir dir;
  // With no parts there is nothing to follow, so the only block is the one from End. The missing
  // file leaves the size unknown, and zero frames make the time zero; either is enough for a
  // bitrate of "N/A".
  const std::vector<Block> blocks = blocksOf(merged(dir, {}, 0, dir / "missing.mp4"));
  ASSERT_EQ(blocks.size(), 1u);
  const std::map<std::string, std::string> values(blocks[0].begin(), blocks[0].end());
  EXPECT_EQ(values.at("stream_0_0_q"), "0.0");
  EXPECT_EQ(values.at("bitrate"), "N/A");
  EXPECT_EQ(values.at("total_size"), "N/A");
  EXPECT_EQ(values.at("fps"), "0.00");
}

}  // namespace
}  // namespace dr
