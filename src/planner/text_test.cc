/*
 * Runs appendTextOverlays on small cuts and inspects the PlanState it leaves behind: the filter
 * strings, the inputs, the output label and the counters. The state starts as the video pass would
 * leave it, with one filter and three inputs, so filters[1] is the first text filter and inputs[3]
 * the first title input. Clips are either drawn with drawtext or, when a MotionPass is supplied
 * and they qualify, collected as titles and overlaid from an extra input.
 */
#include <gtest/gtest.h>

#include "cut/testing/cut_builders.h"
#include "planner/plan_state.h"

namespace dr {
namespace {

// A text clip without an id, with `style` (when not empty) beside its content.
Clip textClip(std::string_view content, double start, double duration, json::Object style = {}) {
  Clip clip = testing::textClip("", start, duration, std::string(content));
  if (!style.empty()) clip.text->Set("style", std::move(style));
  return clip;
}

Track track(std::string_view kind, std::vector<Clip> clips) {
  return testing::trackOf(std::string(kind), std::move(clips));
}

Cut cutWith(std::vector<Track> tracks, std::int64_t fps = 30, std::int64_t height = 1080) {
  Cut cut = testing::cutOf(std::move(tracks), {}, fps);
  // The height is set afterwards because it drives the font size: the default of 1080 is measured
  // against 480, while 360 is used directly.
  cut.data.timeline->height = height;
  return cut;
}

// The planner's state after the video pass: three inputs, a 1920x1080 stream "outv".
PlanState videoDone(std::int64_t width = 1920, std::int64_t height = 1080) {
  PlanState state;
  state.inputs = {{PlanInput::Kind::kMedia, {}, "/v/a.mp4"},
                  {PlanInput::Kind::kMedia, {}, "/v/b.mov"},
                  {PlanInput::Kind::kMedia, {}, "/a/m.mp3"}};
  // This one filter is why the tests expect a filter count of one more than the clips drawn.
  state.filters = {"[0:v]null[outv]"};
  state.inputCount = 3;
  state.format.width = width;
  state.format.height = height;
  return state;
}

CutRenderInputs pinnedFont(std::string font) {
  CutRenderInputs inputs;
  inputs.localOnly = true;
  // The lambda holds its own copy of the path and returns it for every style. With an empty path
  // the expected filters carry no fontfile option.
  inputs.resolveFont = [font](const json::Object*) { return font; };
  return inputs;
}

TEST(TextPass, DrawsTextClipsInTrackOrder) {
  // The mixed-case "Right" checks that the alignment is lower-cased before it is compared.
  Clip right = textClip("it's 50%", 0.5, 1, {{"align", "Right"}, {"color", "#ff000080"}});
  // The expected x below is the default of 50 percent, 0.5000, and not a -10 clamped to 0.
  right.transform = json::Object{{"x", -10.0}, {"opacity", 0.5}};
  const Cut cut = cutWith({
      track("text", {textClip("Hello", 1, 2, {{"fontSize", 48.0}})}),
      track("overlay", {right}),
  });
  PlanState state = videoDone();
  ASSERT_TRUE(appendTextOverlays(cut, pinnedFont(""), state).has_value());
  ASSERT_EQ(state.filters.size(), 3u);
  EXPECT_EQ(state.filters[1],
            "[outv]drawtext=text='Hello':fontsize=108:fontcolor=white:x=(w*0.5000-text_w/2):"
            "y=(h*0.5000-text_h/2):enable='gte(t,1.000000)*lt(t,3.000000)'[outv_text_0]");
  // The input label is the output label of the previous filter, which chains the overlays so that
  // later clips lie on top. Inside the quoted text the apostrophe closes the quotes, is escaped
  // and reopens them. The percent sign is escaped because drawtext expands sequences that begin
  // with it.
  EXPECT_EQ(state.filters[2],
            R"([outv_text_0]drawtext=text='it\'\''s 50\\%':fontsize=108:fontcolor=0xFF000080:)"
            "x=(w*0.5000-text_w):y=(h*0.5000-text_h/2):enable='gte(t,0.500000)*lt(t,1.500000)':"
            "alpha='0.5000'[outv_text_1]");
  EXPECT_EQ(state.videoOutputLabel, "outv_text_1");
  EXPECT_EQ(state.textOverlayIndex, 2);
  EXPECT_EQ(state.inputCount, 3) << "drawn text takes no input";
  EXPECT_EQ(state.inputs.size(), 3u);
}

TEST(TextPass, PlateFontOutlineAndShadowFollowTheWindow) {
  const json::Object style{{"backgroundColor", "#101016eb"},
                           {"strokeWidth", 2.0},
                           {"shadow", json::Object{{"blur", 0.0}, {"x", 2.0}}}};
  Clip clip = textClip("Caption", -1, 3, style);
  clip.text->Set("animation", json::Object{{"fadeOut", 1.0}});
  // A timeline of 360 under an output of 720 gives a layout scale of 2: the font goes from 48 to
  // 96, the stroke from 2 to 4, and the shadow offsets from 2 and 3 to 4 and 6.
  const Cut cut = cutWith({track("text", {clip})}, 30, 360);
  PlanState state = videoDone(1280, 720);
  ASSERT_TRUE(appendTextOverlays(cut, pinnedFont("/fonts/Inter: Bold.ttf"), state).has_value());
  ASSERT_EQ(state.filters.size(), 2u);
  // The colon in the font path is escaped because a bare one would end the option. The plate's
  // alpha eb is 235 of 255, printed as 0.92.
  EXPECT_EQ(state.filters[1],
            "[outv]drawtext=text='Caption':fontsize=96:fontcolor=white:x=(w*0.5000-text_w/2):"
            "y=(h*0.5000-text_h/2):enable='gte(t,0.000000)*lt(t,2.000000)':box=1:"
            "boxcolor=0x101016@0.92:boxborderw=24:fontfile='/fonts/Inter\\: Bold.ttf':borderw=4:"
            "bordercolor=0x000000@0.8000:shadowx=4:shadowy=6:shadowcolor=0x000000@0.5500:"
            "alpha='1.0000*(if(lt(t,2.000),1,if(lt(t,3.000),(3.000-t)/1.000,0)))'[outv_text_0]");
}

TEST(TextPass, SkipsWhatIsNotShown) {
  Clip hidden = textClip("hidden", 0, 1);
  hidden.hidden = true;
  Track hidden_track = track("text", {textClip("on a hidden track", 0, 1)});
  hidden_track.hidden = true;
  // Each clip but the last breaks one condition: the track kind, its visibility, the exact case of
  // the kind, the clip's own visibility, its content or its length.
  const Cut cut = cutWith({
      track("video", {textClip("on a video track", 0, 1)}),
      hidden_track,
      track("Text", {textClip("kind differs in case", 0, 1)}),
      track("text",
            {hidden, textClip("   ", 0, 1), textClip("no length", 0, 0), textClip("shown", 0, 1)}),
  });
  PlanState state = videoDone();
  ASSERT_TRUE(appendTextOverlays(cut, pinnedFont(""), state).has_value());
  ASSERT_EQ(state.filters.size(), 2u);
  EXPECT_NE(state.filters[1].find("text='shown'"), std::string::npos) << state.filters[1];
  // Skipped clips use up no overlay index, so the labels stay consecutive.
  EXPECT_EQ(state.textOverlayIndex, 1);
}

TEST(TextPass, ContentLosesItsNulsBeforeItIsTrimmed) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view content;
    std::string_view drawn;  // empty: not drawn
  };
  // The sv suffix keeps the embedded NULs, at which a plain literal would be cut short. In the
  // third row removing them leaves "  ab ", which trims to "ab"; trimming first would stop at the
  // last NUL and leave a space behind it.
  const Case cases[] = {
      {"\0 pad"sv, "text='pad'"},
      {"pad \0"sv, "text='pad'"},
      {" \0 a\0b \0"sv, "text='ab'"},
      {"\0"sv, ""},
      {" \0\t\0 "sv, ""},
  };
  for (const Case& c : cases) {
    const Cut cut = cutWith({track("text", {textClip(c.content, 0, 1)})});
    PlanState state = videoDone();
    ASSERT_TRUE(appendTextOverlays(cut, pinnedFont(""), state).has_value());
    if (c.drawn.empty()) {
      EXPECT_EQ(state.filters.size(), 1u) << state.filters.back();
      EXPECT_EQ(state.textOverlayIndex, 0);
      // Nothing was drawn, so there is no filters[1] to look at.
      continue;
    }
    ASSERT_EQ(state.filters.size(), 2u);
    EXPECT_TRUE(state.filters[1].starts_with("[outv]drawtext=" + std::string(c.drawn) + ":"))
        << state.filters[1];
  }
}

TEST(TextPass, AHugeFontSizeStaysAFiniteNumber) {
  // At layout scale 2.25 the product 2.25e308 overflows to infinity before it is clamped to the
  // largest size.
  const Cut cut = cutWith({track("text", {textClip("Big", 0, 1, {{"fontSize", 1e308}})})});
  PlanState state = videoDone();
  ASSERT_TRUE(appendTextOverlays(cut, pinnedFont(""), state).has_value());
  ASSERT_EQ(state.filters.size(), 2u);
  EXPECT_NE(state.filters[1].find(":fontsize=65535:"), std::string::npos) << state.filters[1];
}

TEST(TextPass, KeyframePathMovesTheTextAndEntranceStillApplies) {
  Clip clip = textClip("Path", 2, 2, {{"motion", "rise"}});
  // Keyframe times count from the clip's start at 2, so the ramp runs from 2 to 3 seconds.
  // Halfway, at 2.5, y is 0.8 - 0.3 * 0.5 = 0.65.
  clip.keyframes = std::vector<json::Object>{
      {{"property", "motion.pose"},
       {"time", 0.0},
       {"value", json::Object{{"x", 50.0}, {"y", 80.0}, {"opacity", 0.0}}}},
      {{"property", "motion.pose"},
       {"time", 1.0},
       {"value", json::Object{{"x", 50.0}, {"y", 50.0}, {"opacity", 1.0}}}},
  };
  clip.text->Set("animation", json::Object{{"fadeIn", 0.5}});
  MotionPass titles;
  CutRenderInputs inputs = pinnedFont("");
  inputs.motion = &titles;
  const Cut cut = cutWith({track("text", {clip})}, 30, 480);
  PlanState state = videoDone(1280, 720);
  ASSERT_TRUE(appendTextOverlays(cut, inputs, state).has_value());
  EXPECT_TRUE(titles.titles.empty()) << "a clip with a path is never a title";
  const std::string ramp = "clip((t-(2.000000))/1.000000,0,1)";
  // The entrance offset is added to the path's y, and the path's opacity is multiplied by the
  // fade-in, so neither replaces the other. An x that does not change is written as a constant
  // without a ramp.
  EXPECT_EQ(
      state.filters[1],
      "[outv]drawtext=text='Path':fontsize=72:fontcolor=white:x='(w*(0.500000)-text_w/2)':"
      "y='(h*(0.800000-0.300000*" +
          ramp +
          ")-text_h/2)+"
          "(h/20*max(0,1-(t-(2.000000))/0.500000)^2)':enable='gte(t,2.000000)*lt(t,4.000000)':"
          "alpha='(0.000000+1.000000*" +
          ramp +
          ")*"
          "(1.0000*(if(lt(t,2.000),0,if(lt(t,2.500),(t-2.000)/0.500,1))))'[outv_text_0]");
}

TEST(TextPass, MalformedKeyframesEndThePass) {
  Clip clip = textClip("Bad", 0, 1);
  // The keyframe has no "value", which is expected to fail the whole pass and not just drop the
  // clip.
  clip.keyframes = std::vector<json::Object>{{{"property", "motion.pose"}, {"time", 0.0}}};
  const Cut cut = cutWith({track("text", {clip})});
  PlanState state = videoDone();
  const Status status = appendTextOverlays(cut, pinnedFont(""), state);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "invalid title keyframe");
}

TEST(TextPass, FirstFourEligibleClipsBecomeTitleInputs) {
  const json::Object rise{{"motion", "rise"}, {"fontWeight", 700.0}};
  std::vector<Clip> clips;
  // Five identical clips start one second apart, so only the limit of four titles separates the
  // last from the others.
  for (int i = 0; i < 5; ++i) clips.push_back(textClip("Title", i, 1, rise));
  const Cut cut = cutWith({track("text", clips)});
  MotionPass titles;
  CutRenderInputs inputs = pinnedFont("");
  inputs.motion = &titles;
  PlanState state = videoDone(1280, 720);
  ASSERT_TRUE(appendTextOverlays(cut, inputs, state).has_value());

  ASSERT_EQ(titles.titles.size(), 4u);
  EXPECT_EQ(titles.titles[0].text, "Title");
  EXPECT_EQ(titles.titles[0].size, 72);  // 48 x 720 / 480
  const std::vector<std::string> first_title_options = {"-protocol_whitelist", "file", "-f",
                                                        "mov"};
  // Each title adds one input after the three of the video pass, and the clip that is drawn adds
  // none.
  ASSERT_EQ(state.inputs.size(), 3u + 4);
  EXPECT_EQ(state.inputs[3].kind, PlanInput::Kind::kTitle);
  EXPECT_EQ(state.inputs[3].options, first_title_options);
  EXPECT_EQ(state.inputs[3].path, "motion-0.mov");
  EXPECT_EQ(state.inputs.back().path, "motion-3.mov");
  EXPECT_EQ(state.inputCount, 7);
  ASSERT_EQ(state.filters.size(), 6u);
  // The second title reads input 4 (three earlier inputs, then title 0) but has overlay index 1.
  // Its frames are shifted by 1 second to line up with the clip's start.
  EXPECT_EQ(state.filters[2],
            "[4:v]setpts=PTS-STARTPTS+1.000000/TB[title1];[outv_text_0][title1]overlay="
            "eof_action=pass:repeatlast=0:enable='gte(t,1.000000)*lt(t,2.000000)'[outv_text_1]");
  // The fifth clip falls back to drawtext and keeps its "rise" through the offset added to y.
  // Overlay numbering continues across both kinds.
  EXPECT_EQ(state.filters[5],
            "[outv_text_3]drawtext=text='Title':fontsize=72:fontcolor=white:x=(w*0.5000-text_w/2):"
            "y='(h*0.5000-text_h/2)+(h/20*max(0,1-(t-(4.000000))/0.500000)^2)':"
            "enable='gte(t,4.000000)*lt(t,5.000000)'[outv_text_4]");
  EXPECT_EQ(state.videoOutputLabel, "outv_text_4");
}

TEST(TextPass, TitleInputWithoutLocalPinning) {
  const Cut cut = cutWith(
      {track("text", {textClip("Title", 0, 1, {{"motion", "slide"}, {"fontWeight", "700"}})})});
  MotionPass titles;
  CutRenderInputs inputs = pinnedFont("");
  inputs.motion = &titles;
  inputs.localOnly = false;
  PlanState state = videoDone(1280, 720);
  ASSERT_TRUE(appendTextOverlays(cut, inputs, state).has_value());
  ASSERT_EQ(state.inputs.size(), 4u);
  // Without localOnly the input carries no protocol or format options, while its path is the same
  // as before.
  EXPECT_TRUE(state.inputs[3].options.empty());
  EXPECT_EQ(state.inputs[3].path, "motion-0.mov");
}

}  // namespace
}  // namespace dr
