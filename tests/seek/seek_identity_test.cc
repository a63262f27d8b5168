// End to end: a render whose inputs are opened at their clips' in points shows exactly the frames
// of the render that reads every input from its start and trims it in the graph.
//
// Each cut is planned twice (seekInputs off and on) and both plans are rendered with Debian's
// FFmpeg and libx264, the desktop encoder's settings on Linux. The decoded video of the two MP4
// files must be identical frame for frame (framemd5: pictures, timestamps, durations) and hold
// exactly the timeline's frames. The sound must have the same number of samples; in the mix
// (rendered a second time as PCM, since the AAC encoder spreads any difference over every later
// frame) it may differ only in the first AAC frame of each seeked clip, which the decoder
// starts without the overlap of the frame before. The sources' AAC is made without perceptual
// noise substitution: with it, the decoder's noise generator starts afresh at the seek point
// and the substituted bands of the whole clip come out with other noise of the same energy.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "planner/testing/test_cuts.h"
#include "planner/planner.h"
#include "process/process.h"
#include "process/testing/run_tool.h"

namespace dr {
namespace {

namespace fs = std::filesystem;
namespace cuts = testing;

constexpr int kSampleRate = 48000;
constexpr const char* kFFmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFFprobe = "/usr/bin/ffprobe";
// Samples of one AAC frame: the stretch of a seeked clip that the decoder starts cold.
constexpr int kAacFrameSamples = 1024;
constexpr int kChannels = 2;

// Runs a tool and returns its standard output, or nullopt when it fails.
std::optional<std::string> run(const char* program, std::vector<std::string> args) {
  return testing::RunTool(program, std::move(args));
}

// Replaces the argument after `option`, which must be there.
void replaceValueOf(std::vector<std::string>& args, const std::string& option, std::string value) {
  const auto found = std::find(args.begin(), args.end(), option);
  ASSERT_NE(found, args.end()) << option;
  *(found + 1) = std::move(value);
}

// The framemd5 lines of one stream of a file, without the header comments.
std::vector<std::string> frameLines(const std::string& file, const std::string& stream) {
  const auto out =
      run(kFFmpeg, {"-v", "error", "-nostdin", "-i", file, "-map", stream, "-f", "framemd5", "-"});
  std::vector<std::string> lines;
  if (!out) return lines;
  std::istringstream in(*out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// The fields of a framemd5 line: stream, dts, pts, duration, size, hash.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) {
    field.erase(0, field.find_first_not_of(' '));
    fields.push_back(field);
  }
  return fields;
}

std::int64_t decodedSamples(const std::string& file) {
  std::int64_t samples = 0;
  for (const std::string& line : frameLines(file, "0:a")) samples += std::stoll(fieldsOf(line)[3]);
  return samples;
}

// The sound of a file as interleaved stereo floats.
std::vector<float> pcmOf(const std::string& file) {
  const auto out = run(kFFmpeg, {"-v", "error", "-nostdin", "-i", file, "-map", "0:a", "-f",
                                 "f32le", "-c:a", "pcm_f32le", "-"});
  std::vector<float> samples(out ? out->size() / sizeof(float) : 0);
  if (out) std::memcpy(samples.data(), out->data(), samples.size() * sizeof(float));
  return samples;
}

// A transparent title the size of the frame with an opaque box, as a title runner would write.
bool makeTitle(const std::string& file, const MotionTitle& title) {
  return run(kFFmpeg,
             {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
              fmt::format("color=c=black@0.0:s={}x{}:r=30:d={:.3f}", title.width, title.height,
                          title.duration),
              "-vf", "format=rgba,drawbox=x=iw/4:y=ih/3:w=iw/2:h=ih/3:color=0xffcc00@1:t=fill",
              "-c:v", "qtrle", "-pix_fmt", "argb", file})
      .has_value();
}

struct SeekCase {
  std::string name;
  Cut cut;
};

class SeekIdentityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / fmt::format("seek-e2e-{}", ::getpid());
    fs::create_directories(dir_);
    // A keyframe every second exactly, B-frames, stereo AAC without noise substitution.
    const auto source = [](const std::string& picture, int gop, int hz, double seconds) {
      return std::vector<std::string>{
          "-f",
          "lavfi",
          "-i",
          fmt::format("{}:d={}", picture, seconds),
          "-f",
          "lavfi",
          "-i",
          fmt::format("sine=f={}:d={}:sample_rate={}", hz, seconds, kSampleRate),
          "-ac",
          "2",
          "-c:v",
          "libx264",
          "-preset",
          "veryfast",
          "-g",
          std::to_string(gop),
          "-keyint_min",
          std::to_string(gop),
          "-sc_threshold",
          "0",
          "-pix_fmt",
          "yuv420p",
          "-c:a",
          "aac",
          "-aac_pns",
          "0",
          "-shortest"};
    };
    const std::vector<std::pair<std::string, std::vector<std::string>>> media = {
        {"wide.mp4", source("testsrc2=s=320x180:r=30", 30, 440, 6)},
        {"portrait.mov", source("testsrc2=s=180x320:r=30", 30, 550, 4)},
        {"pal.mp4", source("testsrc2=s=320x180:r=25", 25, 660, 4)},
        {"music.wav", {"-f", "lavfi", "-i", "sine=f=330:d=4:sample_rate=48000", "-ac", "2"}},
        {"voice.m4a",
         {"-f", "lavfi", "-i", "sine=f=770:d=4:sample_rate=48000", "-ac", "2", "-c:a", "aac",
          "-aac_pns", "0"}},
    };
    for (const auto& [name, options] : media) {
      std::vector<std::string> args = {"-v", "error", "-nostdin", "-y"};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back((dir_ / name).string());
      ASSERT_TRUE(run(kFFmpeg, args).has_value()) << name;
    }
  }

  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static CutRenderInputs inputs(bool seek, MotionPass* titles) {
    CutRenderInputs in;
    in.motion = titles;
    in.resolve = [](const std::string& url) -> std::expected<std::string, Error> {
      for (const char* name : {"wide.mp4", "portrait.mov", "pal.mp4", "music.wav", "voice.m4a"}) {
        if (fs::path(name).stem() == url) return (dir_ / name).string();
      }
      return Failf("source {} needs a local file", url);
    };
    in.hasAudio = [](const std::string&) { return true; };
    in.encoder = {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v", "25M"};
    in.localOnly = true;
    in.seekInputs = seek;
    return in;
  }

  // Plans `cut`, writes its titles into `folder` and points the title inputs there.
  static std::vector<std::string> plan(const Cut& cut, bool seek, const fs::path& folder) {
    MotionPass titles;
    auto args = planCutFFmpeg(cut, (folder / "out.mp4").string(), inputs(seek, &titles));
    if (!args) {
      ADD_FAILURE() << "planning failed: " << args.error().message;
      return {};
    }
    for (std::size_t n = 0; n < titles.titles.size(); ++n) {
      EXPECT_TRUE(makeTitle((folder / fmt::format("motion-{}.mov", n)).string(), titles.titles[n]));
    }
    for (std::size_t i = 1; i < args->size(); ++i) {
      if ((*args)[i - 1] == "-i" && (*args)[i][0] != '/')
        (*args)[i] = (folder / (*args)[i]).string();
    }
    return *args;
  }

  // Renders the plan to `output`; with `pcm` the sound is kept as floats in a MOV file.
  static bool render(std::vector<std::string> args, const std::string& output, bool pcm) {
    args.back() = output;
    if (pcm) {
      replaceValueOf(args, "-c:a", "pcm_f32le");
      args.erase(std::find(args.begin(), args.end(), "-b:a"), args.end() - 1);
    }
    std::vector<std::string> full = {"-v", "error", "-nostdin"};
    full.insert(full.end(), args.begin(), args.end());
    return run(kFFmpeg, full).has_value();
  }

  static fs::path dir_;
};

fs::path SeekIdentityTest::dir_;

Cut framed(std::vector<Track> tracks, std::int64_t fps = 30) {
  Cut cut = cuts::cutOf(std::move(tracks),
                        {cuts::mediaOf("wide"), cuts::mediaOf("portrait"), cuts::mediaOf("pal"),
                         cuts::mediaOf("music"), cuts::mediaOf("voice")},
                        fps);
  cut.data.format = cuts::formatOf(160, 90);
  return cut;
}

Clip faded(Clip clip, double in, double out) {
  clip.video = ClipVideo{in, out};
  clip.audio = ClipAudio{AudioFade{in, "linear", 0}, AudioFade{out, "linear", 0}};
  return clip;
}

// A title that the planner hands to the title runner: bold Inter, a rise, a plain colour.
Clip motionTitle(double start, double duration) {
  Clip clip = cuts::textClip("title", start, duration, "Seek");
  clip.text->Set("style", json::Object{{"motion", "rise"},
                                       {"fontFamily", "Inter"},
                                       {"fontWeight", 700.0},
                                       {"color", "#ffcc00"},
                                       {"fontSize", 48.0}});
  return clip;
}

std::vector<SeekCase> seekCases() {
  return {
      {"a clip from the source's start",
       framed({cuts::trackOf("video", {cuts::mediaClip("a", "wide", 0, 0, 1.5)})})},
      {"a clip from the middle of a GOP",
       framed({cuts::trackOf("video", {cuts::mediaClip("a", "wide", 0, 2.5, 1)})})},
      {"a clip from a keyframe",
       framed({cuts::trackOf("video", {cuts::mediaClip("a", "wide", 0, 3, 1)})})},
      {"a clip near the source's end, held on its last frame",
       framed({cuts::trackOf("video", {cuts::mediaClip("a", "wide", 0, 5.5, 1.5)})})},
      {"a portrait source",
       framed({cuts::trackOf("video", {cuts::mediaClip("p", "portrait", 0, 1.3, 1)})})},
      {"a 25 fps source in a 30 fps timeline",
       framed({cuts::trackOf("video", {cuts::mediaClip("p", "pal", 0.2, 1.37, 1.2)})})},
      {"one file in several clips, a gap, fades and seeked music",
       framed({cuts::trackOf("video", {cuts::mediaClip("a", "wide", 0, 4.2, 0.8),
                                       faded(cuts::mediaClip("b", "wide", 0.8, 0.7, 0.6), 0.2, 0.2),
                                       cuts::mediaClip("c", "wide", 1.7, 2.5, 0.5)}),
               cuts::trackOf("audio", {cuts::mediaClip("m", "music", 0.3, 1.5, 2)})})},
      {"seeked AAC sound without a picture",
       framed({cuts::trackOf("video", {cuts::mediaClip("a", "wide", 0, 0, 2)}),
               cuts::trackOf("audio", {cuts::mediaClip("v", "voice", 0.2, 1.3, 1.5)})})},
      {"drawn text and a title over a seeked clip",
       framed({cuts::trackOf("video", {cuts::mediaClip("a", "wide", 0, 2.2, 2)}),
               cuts::trackOf("text", {cuts::textClip("t", 0.2, 1.5, "Seek")}, "text"),
               cuts::trackOf("text", {motionTitle(0.5, 1)}, "titles")})},
  };
}

// Where the two mixes may differ: the first AAC frame of every clip that starts inside its
// source, on the timeline.
std::vector<std::int64_t> seekedSoundStarts(const Cut& cut) {
  std::vector<std::int64_t> starts;
  for (const Track& track : *cut.data.timeline->tracks) {
    if (track.kind != "video" && track.kind != "audio") continue;
    for (const Clip& clip : *track.clips) {
      if (clip.in > 0) starts.push_back(std::llround(std::max(0.0, clip.start) * kSampleRate));
    }
  }
  return starts;
}

bool insideAWindow(std::int64_t sample, const std::vector<std::int64_t>& starts) {
  return std::any_of(starts.begin(), starts.end(), [&](std::int64_t start) {
    return sample >= start && sample < start + kAacFrameSamples;
  });
}

double timelineSeconds(const Cut& cut) {
  double end = 0;
  for (const Track& track : *cut.data.timeline->tracks) {
    for (const Clip& clip : *track.clips) end = std::max(end, clip.start + clipDuration(clip));
  }
  return end;
}

TEST_F(SeekIdentityTest, TheKeyframeCaseStartsOnAKeyframe) {
  const auto out =
      run(kFFprobe, {"-v", "error", "-select_streams", "v", "-skip_frame", "nokey", "-show_entries",
                     "frame=pts_time", "-of", "csv=p=0", (dir_ / "wide.mp4").string()});
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("\n3.000000\n"), std::string::npos) << *out;
}

TEST_F(SeekIdentityTest, SeekedRendersShowTheTrimmedRendersFrames) {
  const std::vector<SeekCase> cases = seekCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const SeekCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / fmt::format("case-{}", i);
    fs::create_directories(folder);
    const std::vector<std::string> trimmed = plan(c.cut, false, folder);
    const std::vector<std::string> seeked = plan(c.cut, true, folder);
    ASSERT_FALSE(trimmed.empty());
    ASSERT_FALSE(seeked.empty());
    const std::vector<std::int64_t> soundStarts = seekedSoundStarts(c.cut);
    const bool seeks = std::find(seeked.begin(), seeked.end(), "-ss") != seeked.end();
    EXPECT_EQ(seeks, !soundStarts.empty()) << "a clip inside its source must be seeked";
    if (!seeks) {
      EXPECT_EQ(seeked, trimmed) << "without a clip inside its source nothing changes";
    }

    const std::string names[] = {"trimmed", "seeked"};
    for (const std::string& name : names) {
      const auto& args = name == "trimmed" ? trimmed : seeked;
      ASSERT_TRUE(render(args, (folder / (name + ".mp4")).string(), false)) << name;
      ASSERT_TRUE(render(args, (folder / (name + "-pcm.mov")).string(), true)) << name;
    }

    // The pictures, frame for frame, and exactly the timeline's frames of 1/30 s each.
    const std::vector<std::string> trimmedFrames = frameLines(folder / "trimmed.mp4", "0:v");
    const std::vector<std::string> seekedFrames = frameLines(folder / "seeked.mp4", "0:v");
    EXPECT_EQ(seekedFrames, trimmedFrames);
    const std::int64_t frames = frameAt(timelineSeconds(c.cut), 30);
    ASSERT_EQ(static_cast<std::int64_t>(seekedFrames.size()), frames);
    for (std::int64_t n = 0; n < frames; ++n) {
      const std::vector<std::string> fields = fieldsOf(seekedFrames[n]);
      EXPECT_EQ(fields[2], std::to_string(n)) << "pts of frame " << n;
      EXPECT_EQ(fields[3], "1") << "duration of frame " << n;
    }

    // The sound: as many samples, and the mix differs only where a seeked clip starts.
    const std::int64_t samples = decodedSamples(folder / "trimmed.mp4");
    EXPECT_EQ(decodedSamples(folder / "seeked.mp4"), samples);
    const std::vector<float> trimmedMix = pcmOf(folder / "trimmed-pcm.mov");
    const std::vector<float> seekedMix = pcmOf(folder / "seeked-pcm.mov");
    ASSERT_EQ(seekedMix.size(), trimmedMix.size());
    EXPECT_EQ(static_cast<std::int64_t>(seekedMix.size()),
              std::llround(timelineSeconds(c.cut) * kSampleRate) * kChannels);
    std::int64_t outside = 0;
    std::int64_t inside = 0;
    for (std::size_t s = 0; s < seekedMix.size(); ++s) {
      const auto sample = static_cast<std::int64_t>(s / kChannels);
      if (seekedMix[s] == trimmedMix[s]) continue;
      if (insideAWindow(sample, soundStarts)) {
        ++inside;
      } else if (outside++ == 0) {
        ADD_FAILURE() << "the mixes differ first at sample " << sample;
      }
    }
    EXPECT_EQ(outside, 0) << "values that differ outside the first AAC frame of a seeked clip";
    if (std::getenv("E2E_VERBOSE")) {
      fmt::print("{}: {} frames, {} samples, {} values differ in the first AAC frames\n", c.name,
                 frames, samples, inside);
    }
  }
}

}  // namespace
}  // namespace dr
