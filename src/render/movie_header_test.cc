/*
 * Holds the header reader to ffprobe's own answers on files that ffmpeg generates, so the expected
 * times come from the tool it stands in for. The second test gives it what it must decline: a
 * fragmented movie, garbage and a missing file. It then feeds it many cut and damaged copies of
 * one good movie.
 */
#include "render/movie_header.h"

#include <gtest/gtest.h>

#include "render/media_probe.h"
#include "render/testing/scratch_dir.h"

namespace dr {
namespace {

constexpr const char* kFFmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFFprobe = "/usr/bin/ffprobe";

// A file made with FFmpeg's generated sources and `options` before its name.
std::string makeMedia(const ScratchDir& dir, const std::string& name,
                      std::vector<std::string> options) {
  ProcessSpec spec;
  spec.program = kFFmpeg;
  spec.args = {"-v", "error", "-nostdin"};
  spec.args.insert(spec.args.end(), options.begin(), options.end());
  const std::string path = dir / name;
  spec.args.push_back(path);
  EXPECT_TRUE(RunProcess(spec, CancelToken())) << name;
  return path;
}

// What ffprobe says of the file, as the media probe reads it.
MediaFacts probed(const std::string& path) {
  ProcessSpec spec;
  spec.program = kFFprobe;
  // Asks only for the entries that the file's facts are read from; the sound format is not
  // compared here.
  spec.args = {"-v",
               "error",
               "-show_entries",
               "stream=codec_type,avg_frame_rate,start_time,duration:stream_disposition="
               "attached_pic:format=start_time,duration",
               "-of",
               "default",
               path};
  spec.stdout_mode = OutputMode::kCapture;
  const auto done = RunProcess(spec, CancelToken());
  EXPECT_TRUE(done);
  // A failed run is read as an empty report, so the comparisons that follow fail as well instead
  // of dereferencing a missing result.
  return MediaProbe::ReadReport(done ? done->captured_stdout : "").facts;
}

// 1.2 s at 25 frames per second is 30 frames, the last of them at 29 / 25 = 1.16 s.
const std::vector<std::string> kPicture = {"-f", "lavfi", "-i", "testsrc=s=64x36:r=25:d=1.2"};
const std::vector<std::string> kSound = {"-f", "lavfi", "-i", "sine=d=1.2"};

// The order of the parts matters: ffmpeg needs the inputs before the options meant for the output
// file.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(MovieHeaderTest, AnswersAsFFprobeDoesForPlainMovies) {
  ScratchDir dir;
  struct Case {
    std::string name;
    std::vector<std::string> options;
    bool has_audio;
  };
  // The "wide.mov" case has 42 frames at 60 per second, so its last one starts at 41 / 60, about
  // 0.683 s, which has no exact decimal form; the times are therefore compared within a tolerance.
  const Case cases[] = {
      // B-frames: composition offsets and an edit that places the first frame at 0.
      {"h264.mp4", join({kPicture, kSound, {"-c:v", "libx264", "-c:a", "aac"}}), true},
      {"faststart.mp4",
       join({kPicture, kSound, {"-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart"}}),
       true},
      {"plain.mov", join({kPicture, {"-c:v", "mpeg4"}}), false},
      {"wide.mov", join({{"-f", "lavfi", "-i", "testsrc=s=64x36:r=60:d=0.7"}, {"-c:v", "mpeg4"}}),
       false},
  };
  for (const Case& c : cases) {
    const std::string path = makeMedia(dir, c.name, c.options);
    const std::optional<MediaFacts> facts = readMovieHeader(path);
    // None would be a valid answer to the media probe, which then asks ffprobe, but for these
    // plain files it would mean that the header went unread.
    ASSERT_TRUE(facts.has_value()) << c.name;
    const MediaFacts expected = probed(path);
    EXPECT_EQ(facts->hasAudio, c.has_audio) << c.name;
    EXPECT_EQ(expected.hasAudio, c.has_audio) << c.name;
    ASSERT_TRUE(facts->lastVideoFrame.has_value()) << c.name;
    ASSERT_TRUE(expected.lastVideoFrame.has_value()) << c.name;
    EXPECT_NEAR(*facts->lastVideoFrame, *expected.lastVideoFrame, 1e-6) << c.name;
  }

  // Sound alone: no video frame to know of.
  const std::optional<MediaFacts> song =
      readMovieHeader(makeMedia(dir, "song.m4a", join({kSound, {"-c:a", "aac"}})));
  ASSERT_TRUE(song.has_value());
  EXPECT_TRUE(song->hasAudio);
  EXPECT_FALSE(song->lastVideoFrame.has_value());
}

TEST(MovieHeaderTest, LeavesWhatItDoesNotFollowToFFprobe) {
  ScratchDir dir;
  // With these flags ffmpeg writes a "moov" without samples and puts them in fragments. Its "mvex"
  // box is what parseMovieBox declines.
  const std::string fragmented =
      makeMedia(dir, "fragmented.mp4",
                join({kPicture, {"-c:v", "libx264", "-movflags", "frag_keyframe+empty_moov"}}));
  EXPECT_FALSE(readMovieHeader(fragmented).has_value()) << "fragmented";
  EXPECT_FALSE(readMovieHeader(dir.Write("garbage.mp4", "not a movie")).has_value());
  EXPECT_FALSE(readMovieHeader(dir / "missing.mp4").has_value());

  // Every cut of a real file either reads as the whole or not at all; none reads out of bounds.
  const std::string whole = ReadWholeFile(makeMedia(
      dir, "whole.mp4",
      join({kPicture, kSound, {"-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart"}})));
  const std::optional<MediaFacts> full = readMovieHeader(dir / "whole.mp4");
  ASSERT_TRUE(full.has_value());
  // The step gives at most 200 cuts whatever the file's size, starting with an empty file.
  for (std::size_t size = 0; size < whole.size(); size += whole.size() / 200 + 1) {
    const auto cut = readMovieHeader(dir.Write("cut.mp4", whole.substr(0, size)));
    if (cut) {
      // Exact equality holds because an answered cut has the same header bytes and so goes through
      // the same arithmetic.
      EXPECT_EQ(cut->lastVideoFrame, full->lastVideoFrame) << size;
    }
  }
  // Nor does a header whose boxes claim more than there is.
  for (std::size_t at = 0; at + 4 <= std::min<std::size_t>(whole.size(), 1024); at += 4) {
    std::string broken = whole;
    broken.replace(at, 4, "\xff\xff\xff\xf0");
    (void)readMovieHeader(dir.Write("broken.mp4", broken));
  }
}

}  // namespace
}  // namespace dr
