// End to end: plans cuts over tiny media made with FFmpeg's lavfi sources, renders them with
// /usr/bin/ffmpeg and checks the result with ffprobe: frame count, rate and size, the audio
// stream's presence and length, and sampled frames (black gaps, fades, grading).
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "planner/testing/test_cuts.h"
#include "planner/planner.h"

namespace dr {
namespace {

namespace fs = std::filesystem;
using testing::cutOf;
using testing::formatOf;
using testing::mediaClip;
using testing::mediaOf;
using testing::textClip;
using testing::trackOf;

constexpr const char* kFFmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFFprobe = "/usr/bin/ffprobe";
// Mean luma (0..255) below which a frame counts as black, above which as picture.
constexpr double kBlackBelow = 24;
constexpr double kPictureAbove = 50;
// A render that takes longer than this has stalled: the plan fails instead of hanging the suite.
constexpr int kRenderTimeoutSeconds = 120;

std::string shellQuote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string commandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const std::string& a : args) line += " " + shellQuote(a);
  return line;
}

// Runs a command and returns its standard output, or nullopt when it fails.
std::optional<std::string> run(const std::string& line) {
  FILE* pipe = ::popen((line + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The small media every case renders from, generated once for the suite.
class PlannerE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / fmt::format("planner-e2e-{}", ::getpid());
    fs::create_directories(dir_);
    const std::vector<std::pair<std::string, std::string>> media = {
        {"wide.mp4",
         "-f lavfi -i testsrc2=s=320x180:r=30:d=4 -f lavfi -i sine=f=440:d=4:sample_rate=48000 "
         "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest"},
        {"portrait.mov",
         "-f lavfi -i testsrc2=s=180x320:r=25:d=3 -c:v libx264 -preset veryfast -pix_fmt yuv420p"},
        {"music.mp3", "-f lavfi -i sine=f=330:d=3 -c:a libmp3lame"},
        {"voice.wav", "-f lavfi -i sine=f=550:d=2"},
        // Long enough to place several clips deep into one file.
        {"long.mp4",
         "-f lavfi -i testsrc2=s=160x90:r=30:d=75 -f lavfi -i sine=f=440:d=75:sample_rate=48000 "
         "-c:v libx264 -preset ultrafast -g 60 -pix_fmt yuv420p -c:a aac -shortest"},
        {"clip.webm",
         "-f lavfi -i testsrc2=s=320x180:r=24:d=2 -f lavfi -i sine=f=220:d=2 -c:v libvpx "
         "-deadline realtime -b:v 200k -c:a libopus -shortest"},
    };
    for (const auto& [name, options] : media) {
      const std::string line = fmt::format("{} -v error -nostdin -y {} {}", kFFmpeg, options,
                                           shellQuote((dir_ / name).string()));
      ASSERT_TRUE(run(line).has_value()) << line;
    }
  }

  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Resolver over the generated files (media ids are their URLs), real audio probe, libx264.
  static CutRenderInputs inputs() {
    CutRenderInputs in;
    in.resolve = [](const std::string& url) -> std::expected<std::string, Error> {
      static const std::map<std::string, std::string> kFiles = {{"wide", "wide.mp4"},
                                                                {"portrait", "portrait.mov"},
                                                                {"music", "music.mp3"},
                                                                {"voice", "voice.wav"},
                                                                {"web", "clip.webm"},
                                                                {"long", "long.mp4"}};
      const auto found = kFiles.find(url);
      if (found == kFiles.end()) return Failf("source {} needs a local file", url);
      return (dir_ / found->second).string();
    };
    in.hasAudio = [](const std::string& path) {
      const auto out =
          run(commandLine(kFFprobe, {"-v", "error", "-select_streams", "a", "-show_entries",
                                     "stream=index", "-of", "csv=p=0", path}));
      return out.has_value() && !trimmed(*out).empty();
    };
    in.encoder = {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
    in.localOnly = true;
    return in;
  }

  static std::vector<MediaSource> allMedia() {
    return {mediaOf("wide"), mediaOf("portrait"), mediaOf("music"), mediaOf("voice"),
            mediaOf("web"), mediaOf("long")};
  }

  // Plans and renders `cut`; returns the output file, or "" after reporting the failure.
  static std::string render(const Cut& cut, const std::string& name, bool seekInputs = false) {
    const std::string output = (dir_ / (name + ".mp4")).string();
    CutRenderInputs in = inputs();
    in.seekInputs = seekInputs;
    auto args = planCutFFmpeg(cut, output, in);
    if (!args) {
      ADD_FAILURE() << name << ": planning failed: " << args.error().message;
      return "";
    }
    std::vector<std::string> full = {"-v", "error", "-nostdin"};
    full.insert(full.end(), args->begin(), args->end());
    const std::string line =
        fmt::format("timeout -s KILL {} {}", kRenderTimeoutSeconds, commandLine(kFFmpeg, full));
    if (!run(line)) {
      ADD_FAILURE() << name << ": ffmpeg refused the plan: " << line;
      return "";
    }
    const bool mapsAudio = std::find(args->begin(), args->end(), "[aout]") != args->end();
    EXPECT_EQ(audioDuration(output).has_value(), mapsAudio)
        << name << ": the audio stream must exist exactly when the plan maps [aout]";
    return output;
  }

  // "frames,width,height,rate" of the first video stream, counting decoded frames.
  static std::string videoSummary(const std::string& file) {
    const auto out = run(
        commandLine(kFFprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0",
                               "-show_entries", "stream=nb_read_frames,width,height,r_frame_rate",
                               "-of", "default=noprint_wrappers=1", file}));
    if (!out) return "probe failed";
    std::map<std::string, std::string> fields;
    std::istringstream lines(*out);
    for (std::string l; std::getline(lines, l);) {
      const auto eq = l.find('=');
      if (eq != std::string::npos) fields[l.substr(0, eq)] = trimmed(l.substr(eq + 1));
    }
    return fmt::format("{},{}x{},{}", fields["nb_read_frames"], fields["width"], fields["height"],
                       fields["r_frame_rate"]);
  }

  // The audio stream's duration in seconds, or nullopt when the file has none.
  static std::optional<double> audioDuration(const std::string& file) {
    const auto out =
        run(commandLine(kFFprobe, {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                   "stream=duration", "-of", "csv=p=0", file}));
    if (!out || trimmed(*out).empty()) return std::nullopt;
    return std::stod(*out);
  }

  // The luma plane of frame n (0-based) of the file; empty when there is no such frame.
  static std::string lumaPlane(const std::string& file, int n) {
    const auto out =
        run(commandLine(kFFmpeg, {"-v", "error", "-nostdin", "-i", file, "-vf",
                                  fmt::format("select=eq(n\\,{})", n), "-fps_mode", "passthrough",
                                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"}));
    return out.value_or("");
  }

  // Mean luma (0..255) of frame n, or -1 when there is no such frame.
  static double meanLuma(const std::string& file, int n) {
    const std::string plane = lumaPlane(file, n);
    if (plane.empty()) return -1;
    double sum = 0;
    for (unsigned char c : plane) sum += c;
    return sum / static_cast<double>(plane.size());
  }

  // Mean absolute difference of two frames' luma, or -1 when either is missing.
  static double lumaDifference(const std::string& fileA, int a, const std::string& fileB, int b) {
    const std::string planeA = lumaPlane(fileA, a);
    const std::string planeB = lumaPlane(fileB, b);
    if (planeA.empty() || planeA.size() != planeB.size()) return -1;
    double sum = 0;
    for (std::size_t i = 0; i < planeA.size(); ++i) {
      sum +=
          std::abs(static_cast<unsigned char>(planeA[i]) - static_cast<unsigned char>(planeB[i]));
    }
    return sum / static_cast<double>(planeA.size());
  }

  static fs::path dir_;
};

fs::path PlannerE2ETest::dir_;

enum class Look { kBlack, kPicture };

struct FrameCheck {
  int frame;
  Look look;
};

struct RenderCase {
  std::string name;
  Cut cut;
  std::string video;            // "frames,WxH,rate"
  std::optional<double> audio;  // audio length, none for no audio stream
  std::vector<FrameCheck> frames;
};

Cut withFormat(Cut cut, std::int64_t width, std::int64_t height) {
  cut.data.format = formatOf(width, height);
  cut.data.media = std::vector<MediaSource>{mediaOf("wide"),  mediaOf("portrait"), mediaOf("music"),
                                            mediaOf("voice"), mediaOf("web"),      mediaOf("long")};
  return cut;
}

json::Object audioEffect(std::string preset, json::Object params) {
  params.Set("presetId", std::move(preset));
  json::Object entry{{"kind", "audio"}};
  entry.Set("params", std::move(params));
  return entry;
}

std::vector<RenderCase> renderCases() {
  Clip styled = textClip("t", 0.5, 1, "Hi: 50% off");
  styled.text->Set("style", json::Object{{"fontSize", 40.0}, {"color", "#ffcc00"}});

  Clip voice = mediaClip("vo", "voice", 0.5, 0, 2);
  voice.volume = 80;
  voice.effects = std::vector<json::Object>{
      audioEffect("highPass", {{"frequency", 200.0}}),
      audioEffect("lowPass", {{"frequency", 5000.0}}),
      audioEffect("eq", {{"low", 3.0}, {"mid", -2.0}, {"high", 1.5}}),
      audioEffect("gain", {{"gainDb", -3.0}}), audioEffect("reverb", {{"wet", 0.4}})};
  voice.audio = ClipAudio{AudioFade{0.5, "sCurve", 0.2}, AudioFade{0.7, "logarithmic", 0.9}};

  Clip graded = mediaClip("g", "wide", 0, 0, 3);
  graded.video = ClipVideo{1, 1};
  graded.crop_position = CropPosition{0, 100};
  graded.effects = std::vector<json::Object>{json::Object{
      {"kind", "color"},
      {"params",
       json::Object{
           {"brightness", 10.0}, {"temperature", 40.0}, {"tint", -20.0}, {"vibrance", 30.0}}}}};

  return {
      {"clips with a gap, text and music",
       withFormat(
           cutOf({trackOf("video",
                          {mediaClip("a", "wide", 0, 1, 2), mediaClip("b", "portrait", 3, 0, 2)}),
                  trackOf("text", {styled}), trackOf("audio", {mediaClip("m", "music", 0, 0, 3)})},
                 {}),
           160, 90),
       "150,160x90,30/1",
       5.0,
       {{30, Look::kPicture}, {75, Look::kBlack}, {120, Look::kPicture}}},
      {"portrait source without sound at 25 fps in a portrait frame",
       withFormat(cutOf({trackOf("video", {mediaClip("p", "portrait", 0, 0.5, 2)})}, {}, 25), 90,
                  160),
       "50,90x160,25/1",
       std::nullopt,
       {{25, Look::kPicture}}},
      {"webm picture, wav voice with every effect and fades, black tail",
       withFormat(
           cutOf({trackOf("video", {mediaClip("w", "web", 0, 0, 2)}), trackOf("audio", {voice})},
                 {}),
           160, 90),
       "75,160x90,30/1",
       2.5,
       {{30, Look::kPicture}, {70, Look::kBlack}}},
      {"a clip longer than its source holds its last frame",
       withFormat(cutOf({trackOf("video", {mediaClip("a", "wide", 0, 3, 3)})}, {}), 160, 90),
       "90,160x90,30/1",
       3.0,
       {{85, Look::kPicture}}},
      {"an overlap within the tolerance keeps the frame count",
       withFormat(cutOf({trackOf("video", {mediaClip("a", "wide", 0, 0, 1.017)}),
                         trackOf("video", {mediaClip("b", "portrait", 1.0161, 0, 1)}, "v2")},
                        {}),
                  160, 90),
       "60,160x90,30/1",
       2.0161,
       {}},
      {"a clip starting before 0 ends with the timeline",
       withFormat(cutOf({trackOf("video", {mediaClip("a", "wide", -1, 0, 3)})}, {}), 160, 90),
       "60,160x90,30/1",
       2.0,
       {}},
      {"graded, cropped and faded clip",
       withFormat(cutOf({trackOf("video", {graded})}, {}), 160, 90),
       "90,160x90,30/1",
       3.0,
       {{0, Look::kBlack}, {45, Look::kPicture}, {89, Look::kBlack}}},
  };
}

TEST_F(PlannerE2ETest, RendersEveryPlanExactly) {
  const std::vector<RenderCase> cases = renderCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const RenderCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string file = render(c.cut, fmt::format("case-{}", i));
    if (file.empty()) continue;
    EXPECT_EQ(videoSummary(file), c.video);
    const std::optional<double> audio = audioDuration(file);
    EXPECT_EQ(audio.has_value(), c.audio.has_value());
    if (audio && c.audio) {
      EXPECT_NEAR(*audio, *c.audio, 0.05);
    }
    for (const FrameCheck& check : c.frames) {
      const double luma = meanLuma(file, check.frame);
      if (std::getenv("E2E_VERBOSE")) fmt::print("{} frame {}: {}\n", c.name, check.frame, luma);
      if (check.look == Look::kBlack) {
        EXPECT_LT(luma, kBlackBelow) << "frame " << check.frame << " should be black";
        EXPECT_GE(luma, 0) << "frame " << check.frame << " is missing";
      } else {
        EXPECT_GT(luma, kPictureAbove) << "frame " << check.frame << " should show the picture";
      }
    }
  }
}

TEST_F(PlannerE2ETest, MasterGradeChangesThePicture) {
  Cut plain = withFormat(cutOf({trackOf("video", {mediaClip("a", "wide", 0, 0, 1)})}, {}), 160, 90);
  Cut darker = plain;
  darker.data.color_grading = ColorGradingSettings{.brightness = -40, .saturation = -50};
  const std::string plainFile = render(plain, "plain");
  const std::string darkerFile = render(darker, "darker");
  ASSERT_FALSE(plainFile.empty());
  ASSERT_FALSE(darkerFile.empty());
  EXPECT_LT(meanLuma(darkerFile, 15), meanLuma(plainFile, 15) - 40);
}

TEST_F(PlannerE2ETest, SeekingInputsRendersTheSameClip) {
  const Cut cut = withFormat(
      cutOf({trackOf("video", {mediaClip("a", "wide", 0, 2.5, 1), mediaClip("b", "web", 1, 1, 1)})},
            {}),
      160, 90);
  const std::string trimmedFile = render(cut, "trimmed");
  const std::string seekedFile = render(cut, "seeked", /*seekInputs=*/true);
  ASSERT_FALSE(trimmedFile.empty());
  ASSERT_FALSE(seekedFile.empty());
  EXPECT_EQ(videoSummary(seekedFile), "60,160x90,30/1");
  for (const int frame : {0, 29, 30, 59}) {
    const double same = lumaDifference(seekedFile, frame, trimmedFile, frame);
    const double neighbour = lumaDifference(seekedFile, frame, trimmedFile, frame ^ 1);
    if (std::getenv("E2E_VERBOSE")) fmt::print("frame {}: {} vs {}\n", frame, same, neighbour);
    EXPECT_GE(same, 0) << "frame " << frame;
    EXPECT_LT(same, neighbour / 2) << "frame " << frame << " is not the same source frame";
  }
  ASSERT_TRUE(audioDuration(seekedFile).has_value());
  EXPECT_NEAR(*audioDuration(seekedFile), 2.0, 0.05);
}

// Three clips 50 to 74 s into one file: with an endless apad on the mix, FFmpeg 5.1 stalled on
// this edit for good (the video stopped while silence piled up), with or without seeking.
TEST_F(PlannerE2ETest, SeveralClipsDeepIntoOneSourceFinish) {
  const Cut cut = withFormat(cutOf({trackOf("video", {mediaClip("a", "long", 0, 50, 4),
                                                      mediaClip("b", "long", 4, 60, 4),
                                                      mediaClip("c", "long", 8, 70, 4)})},
                                   {}),
                             160, 90);
  for (const bool seek : {false, true}) {
    SCOPED_TRACE(seek ? "seeking inputs" : "trimming inputs");
    const std::string file = render(cut, seek ? "deep-seeked" : "deep-trimmed", seek);
    if (file.empty()) continue;
    EXPECT_EQ(videoSummary(file), "360,160x90,30/1");
    const std::optional<double> audio = audioDuration(file);
    ASSERT_TRUE(audio.has_value());
    EXPECT_NEAR(*audio, 12.0, 0.05);
  }
}

}  // namespace
}  // namespace dr
