// Text drawn from the planner's drawtext filter must be exactly the text of the document: each
// frame is compared with the frame that drawtext draws from a text file without expansion.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "planner/plan_state.h"
#include "process/process.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFFmpeg = "/usr/bin/ffmpeg";
constexpr std::string_view kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::int64_t kWidth = 480;
constexpr std::int64_t kHeight = 270;
constexpr std::string_view kPlaceholder = "PLACEHOLDER";

// Draws text twice with real FFmpeg, once through the planner's escaped text option and once from
// a text file, and compares the raw frames byte by byte. A test builds a filter with plannedFilter
// or referenceFilter and passes it to drawnFrame.
class DrawText : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kFFmpeg) || !fs::exists(kFont)) GTEST_SKIP() << "needs ffmpeg and DejaVu";
    // mkdtemp replaces the X's in place, so it needs a writable string; the result is then the
    // directory's name.
    std::string pattern = (fs::temp_directory_path() / "drawtext-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when dir_ is still empty.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A text clip shown from 0 s for 1 s.
  static Clip textClip(std::string_view content) {
    Clip clip;
    clip.duration = 1;
    clip.text = json::Object{
        {"content", content},
        {"style", json::Object{{"fontSize", 20.0}, {"color", "#ffee00"}}},
    };
    clip.transform = json::Object{{"x", 50.0}, {"y", 45.0}};
    return clip;
  }

  // The planner's filter for one text clip (timeline height = output height, so the document's
  // font size is drawn as it is).
  static std::string plannedFilter(std::string_view content, std::string font) {
    return plannedFilter(textClip(content), std::move(font));
  }
  static std::string plannedFilter(const Clip& clip, std::string font) {
    Track track;
    // The smallest cut that yields a text filter: one text track with one clip. Rate and size
    // equal those of the black picture in drawnFrame.
    track.kind = "text";
    track.clips = std::vector<Clip>{clip};
    Cut cut;
    cut.data.timeline = Timeline{};
    cut.data.timeline->fps = 25;
    cut.data.timeline->height = kHeight;
    cut.data.timeline->tracks = std::vector<Track>{track};
    PlanState state;
    state.fps = 25;
    state.format.width = kWidth;
    state.format.height = kHeight;
    CutRenderInputs inputs;
    // Ignores the style it is asked about and returns the caller's path, so each test decides
    // which font file is loaded.
    inputs.resolveFont = [font](const json::Object*) { return font; };
    const Status status = appendTextOverlays(cut, inputs, state);
    EXPECT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(state.filters.size(), 1u);
    // The empty string keeps a planner failure from calling front() on an empty vector; the
    // expectations above have already recorded it.
    return state.filters.empty() ? "" : state.filters.front();
  }

  // The same filter reading `content` from a file, without any expansion.
  std::string referenceFilter(std::string_view content) {
    const fs::path file = dir_ / "content.txt";
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // FFmpeg opens it. Binary mode keeps newlines as given.
    std::ofstream(file, std::ios::binary) << content;
    // Going through the planner again gives the reference the same position, size, colour and font
    // options; only the source of the text differs. The placeholder is plain capitals, so escaping
    // leaves it unchanged and it can be found literally.
    std::string filter = plannedFilter(kPlaceholder, std::string(kFont));
    const std::string text_option = "text='" + std::string(kPlaceholder) + "'";
    const auto at = filter.find(text_option);
    EXPECT_NE(at, std::string::npos) << filter;
    if (at == std::string::npos) return "";
    // Without expansion=none drawtext would also expand sequences such as %{pts} read from the
    // file, and the reference would no longer show the content as written.
    filter.replace(at, text_option.size(), "textfile='" + file.string() + "':expansion=none");
    return filter;
  }

  // One grey frame of a black picture with `filter` applied to its stream "outv".
  static std::string drawnFrame(const std::string& filter) {
    // The filter has to read [outv] and end in [outv_text_0], the label mapped to the output. The
    // frame is raw grey, one byte a pixel, so a good run captures 480 * 270 = 129600 bytes.
    ProcessSpec spec;
    spec.program = std::string(kFFmpeg);
    spec.args = {"-v",
                 "error",
                 "-nostdin",
                 "-filter_complex",
                 fmt::format("color=c=black:s={}x{}:r=25,trim=end_frame=1,format=yuv420p[outv];{}",
                             kWidth, kHeight, filter),
                 "-map",
                 "[outv_text_0]",
                 "-frames:v",
                 "1",
                 "-f",
                 "rawvideo",
                 "-pix_fmt",
                 "gray",
                 "pipe:1"};
    spec.stdout_mode = OutputMode::kCapture;
    std::string diagnostics;
    spec.stderr_sink = [&diagnostics](std::string_view s) { diagnostics += s; };
    const auto result = RunProcess(spec, CancelToken::Background());
    EXPECT_TRUE(result.has_value())
        << (result ? "" : result.error().message) << ": " << diagnostics << "\nfilter: " << filter;
    // At log level "error" a good run prints nothing, so a complaint fails the test even when
    // FFmpeg exits with success.
    EXPECT_EQ(diagnostics, "") << "filter: " << filter;
    return result ? result->captured_stdout : "";
  }

  // Relies on the black background coming out as zero bytes. An empty frame has no ink either, so
  // a failed run cannot pass this check.
  static bool hasInk(const std::string& frame) {
    return frame.find_first_not_of('\0') != std::string::npos;
  }

  fs::path dir_;
};

// The contents mix characters that some parser gives a meaning: percent signs for drawtext's
// expansion, quotes, backslashes and colons for option values, brackets, commas and semicolons for
// the filter graph. The last two would set another option or add a drawbox if their quote ended
// the value early.
TEST_F(DrawText, ContentIsDrawnAsWritten) {
  const std::string_view contents[] = {
      "Hello",
      "50% off: now",
      "100%",
      "it's Bob's",
      R"(C:\path\n here)",
      R"(trailing\)",
      "[outv];[x] brackets",
      "semi;colon, comma",
      "two\nlines",
      "%{pts} and %{eif:1+1:d}",
      R"("double" and 'single')",
      "x':fontsize=200:text='y",
      "a'[outv_text_0];[outv]drawbox=c=red[outv_text_0",
  };
  for (const std::string_view content : contents) {
    SCOPED_TRACE(testing::Message() << "content: " << content);
    const std::string planned = drawnFrame(plannedFilter(content, std::string(kFont)));
    const std::string reference = drawnFrame(referenceFilter(content));
    // Two failed runs would both give an empty string and compare equal; the size check rules that
    // out.
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kWidth * kHeight));
    EXPECT_TRUE(hasInk(reference));
    EXPECT_TRUE(planned == reference) << "the drawn text differs from the content";
  }
}

TEST_F(DrawText, FontPathWithGraphCharactersLoads) {
  // The directory and file names hold quotes, a colon, a percent sign, a comma, brackets and a
  // semicolon. The file is a copy of the usual font, so the frames must match exactly.
  const fs::path awkward = dir_ / "it's: 50%, [a];b";
  fs::create_directories(awkward);
  fs::copy_file(kFont, awkward / "Font's.ttf");
  const std::string expected = drawnFrame(plannedFilter("Fonts", std::string(kFont)));
  const std::string drawn = drawnFrame(plannedFilter("Fonts", (awkward / "Font's.ttf").string()));
  EXPECT_TRUE(hasInk(expected));
  EXPECT_TRUE(drawn == expected) << "the font under an awkward path draws differently";
}

TEST_F(DrawText, EveryOptionParses) {
  Clip clip = textClip("Every option");
  // A reference into the clip's own object: the Set calls on it change the clip that is planned
  // below.
  json::Object& style = *clip.text->Find("style")->as_object();
  style.Set("motion", "rise");
  style.Set("backgroundColor", "#101016eb");
  style.Set("strokeWidth", 1.0);
  style.Set("strokeColor", "rgba(255,0,0,0.5)");
  style.Set("shadow", json::Object{{"blur", 0.0}, {"x", 2.0}, {"color", "#00ff0080"}});
  clip.text->Set("animation", json::Object{{"fadeIn", 0.0}, {"fadeOut", 0.5}});
  clip.keyframes = std::vector<json::Object>{
      {{"property", "motion.pose"},
       {"time", 0.0},
       {"easing", "easeInOut"},
       {"value", json::Object{{"x", 40.0}, {"y", 60.0}, {"opacity", 1.0}}}},
      {{"property", "motion.pose"},
       {"time", 0.5},
       {"value", json::Object{{"x", 50.0}, {"y", 50.0}, {"opacity", 0.5}}}},
  };
  const std::string filter = plannedFilter(clip, std::string(kFont));
  // The two poses must become an expression over t, not a fixed position.
  EXPECT_NE(filter.find("clip((t-"), std::string::npos) << filter;
  // The one frame drawn is the first, where the pose has opacity 1 and a fade-in of 0 hides
  // nothing.
  EXPECT_TRUE(hasInk(drawnFrame(filter)));
}

#ifdef DR_BUNDLED_FONTS_DIR
TEST_F(DrawText, BundledFontsDraw) {
  const fs::path fonts = DR_BUNDLED_FONTS_DIR;
  const std::string_view names[] = {"Inter-Regular.ttf", "Inter-SemiBold.ttf", "Inter-Bold.ttf",
                                    "Roboto-Regular.ttf", "Roboto-Bold.ttf"};
  // A run that quietly fell back to this font would still have ink; comparing with its frame is
  // what exposes that.
  const std::string dejavu = drawnFrame(plannedFilter("Fonts", std::string(kFont)));
  for (const std::string_view name : names) {
    SCOPED_TRACE(testing::Message() << "font: " << name);
    ASSERT_TRUE(fs::is_regular_file(fonts / name)) << "missing from " << fonts;
    const std::string drawn = drawnFrame(plannedFilter("Fonts", (fonts / name).string()));
    EXPECT_TRUE(hasInk(drawn));
    EXPECT_FALSE(drawn == dejavu) << "drawn in the fallback font";
  }
}
#endif

}  // namespace
}  // namespace dr
