/*
 * Checks when a text clip goes to the title runner, what record it then becomes, and how the
 * rendered title is laid over the video. The tests start from one clip that qualifies and change
 * it through the fixture's helpers. The clip is then read with readTextClip, and the resulting
 * fields go to the function under test. The decision test applies one change per row, so a wrong
 * answer points at a single condition.
 */
#include "planner/titles.h"

#include <gtest/gtest.h>

#include <functional>

namespace dr {
namespace {

// A rise title that fits the runner's envelope, at layout scale 1.5 (720p output).
struct TitleCase {
  Clip clip;
  MotionPass titles;
  MotionTitleContext context{
      .titles = nullptr, .has_path = false, .fps = 30, .width = 1280, .height = 720};

  // The style has no font size, so the default of 48 applies and becomes 72 at this output height.
  TitleCase() {
    clip.start = 1;
    clip.duration = 2;
    clip.text = json::Object{
        {"content", "  Opening night  "},
        {"style", json::Object{{"motion", "rise"},
                               {"fontFamily", "Inter"},
                               {"fontWeight", 700.0},
                               {"color", "#ffcc00"}}},
    };
    // Points into this same object, so a copied TitleCase would still refer to the titles of the
    // one it was copied from.
    context.titles = &titles;
  }
  // Dereferenced without a check: it relies on the constructor having set a style object.
  json::Object& style() { return *clip.text->Find("style")->as_object(); }
  // The transform is created on first use, so rows that don't call this test a clip without one.
  json::Object& transform() {
    if (!clip.transform) clip.transform = json::Object{};
    return *clip.transform;
  }
  void animate(double fade_in, double fade_out) {
    clip.text->Set("animation", json::Object{{"fadeIn", fade_in}, {"fadeOut", fade_out}});
  }
  bool qualifies() {
    // The context's height also sets the text scale, so a row that changes it changes the size
    // too: 1080 gives 48 x 1080 / 480 = 108, still inside the limits. A clip that cannot be read
    // counts as not qualifying.
    const auto fields = readTextClip(clip, static_cast<double>(context.height), 480);
    return fields.has_value() && qualifiesAsMotionTitle(*fields, context);
  }
};

TEST(MotionTitleDecision, EachConditionCanSendTheClipToDrawtext) {
  struct Row {
    std::string_view change;
    std::function<void(TitleCase&)> apply;
    bool qualifies;
  };
  // Limits are tested on both sides where possible. Sizes are multiplied by 1.5 first, so 340
  // becomes 510 and passes while 342 becomes 513 and fails. A frame of 1921x720 has fewer pixels
  // than 1920x1080, so its width is what rules it out. With fades of 1 and 1 the sum equals the 2
  // s duration and passes; 1 and 1.5 exceed it. A null shadow and a negative stroke width count as
  // not set.
  const Row rows[] = {
      {"none", [](TitleCase&) {}, true},
      {"slide", [](TitleCase& c) { c.style().Set("motion", "slide"); }, true},
      {"no entrance", [](TitleCase& c) { c.style().Erase("motion"); }, false},
      {"entrance in capitals", [](TitleCase& c) { c.style().Set("motion", "Rise"); }, false},
      {"keyframe path", [](TitleCase& c) { c.context.has_path = true; }, false},
      {"no title runner", [](TitleCase& c) { c.context.titles = nullptr; }, false},
      {"four titles already", [](TitleCase& c) { c.titles.titles.resize(4); }, false},
      {"three titles already", [](TitleCase& c) { c.titles.titles.resize(3); }, true},
      {"25 fps", [](TitleCase& c) { c.context.fps = 25; }, false},
      {"0.5 s", [](TitleCase& c) { c.clip.duration = 0.5; }, true},
      {"0.49 s", [](TitleCase& c) { c.clip.duration = 0.49; }, false},
      {"5 s", [](TitleCase& c) { c.clip.duration = 5; }, true},
      {"5.01 s", [](TitleCase& c) { c.clip.duration = 5.01; }, false},
      {"120 bytes", [](TitleCase& c) { c.clip.text->Set("content", std::string(120, 'a')); }, true},
      {"121 bytes", [](TitleCase& c) { c.clip.text->Set("content", std::string(121, 'a')); },
       false},
      {"line break", [](TitleCase& c) { c.clip.text->Set("content", "two\nlines"); }, false},
      {"tab", [](TitleCase& c) { c.clip.text->Set("content", "a\tb"); }, false},
      {"1920x1080", [](TitleCase& c) { c.context.width = 1920, c.context.height = 1080; }, true},
      {"wider than 1920", [](TitleCase& c) { c.context.width = 1921; }, false},
      {"lower than 160", [](TitleCase& c) { c.context.height = 159; }, false},
      {"more than 1920x1080 pixels",
       [](TitleCase& c) { c.context.width = 1920, c.context.height = 1200; }, false},
      {"shadow", [](TitleCase& c) { c.style().Set("shadow", json::Object{}); }, false},
      {"null shadow", [](TitleCase& c) { c.style().Set("shadow", nullptr); }, true},
      {"stroke", [](TitleCase& c) { c.style().Set("strokeWidth", 1.0); }, false},
      {"unreadable stroke", [](TitleCase& c) { c.style().Set("strokeWidth", -1.0); }, true},
      {"Inter with fallback",
       [](TitleCase& c) { c.style().Set("fontFamily", "Inter, sans-serif"); }, true},
      {"lower-case inter", [](TitleCase& c) { c.style().Set("fontFamily", "inter"); }, false},
      {"no family means Inter", [](TitleCase& c) { c.style().Erase("fontFamily"); }, true},
      {"another family", [](TitleCase& c) { c.style().Set("fontFamily", "Roboto, Inter"); }, false},
      {"weight as string", [](TitleCase& c) { c.style().Set("fontWeight", "700"); }, true},
      {"weight bold", [](TitleCase& c) { c.style().Set("fontWeight", "bold"); }, false},
      {"weight 700.5", [](TitleCase& c) { c.style().Set("fontWeight", 700.5); }, false},
      {"no weight", [](TitleCase& c) { c.style().Erase("fontWeight"); }, false},
      {"no colour means #ffffff", [](TitleCase& c) { c.style().Erase("color"); }, true},
      {"short hex colour", [](TitleCase& c) { c.style().Set("color", "#fc0"); }, false},
      {"not hex", [](TitleCase& c) { c.style().Set("color", "#ffcc0g"); }, false},
      {"named colour", [](TitleCase& c) { c.style().Set("color", "white"); }, false},
      {"size 510", [](TitleCase& c) { c.style().Set("fontSize", 340.0); }, true},
      {"size above 512", [](TitleCase& c) { c.style().Set("fontSize", 342.0); }, false},
      {"align LEFT", [](TitleCase& c) { c.style().Set("align", "LEFT"); }, true},
      {"align justify", [](TitleCase& c) { c.style().Set("align", "justify"); }, false},
      {"opacity above 1", [](TitleCase& c) { c.transform().Set("opacity", 1.5); }, false},
      {"fades fill the clip", [](TitleCase& c) { c.animate(1, 1); }, true},
      {"fades longer than the clip", [](TitleCase& c) { c.animate(1, 1.5); }, false},
  };
  for (const Row& row : rows) {
    // Built anew for each row, so changes do not add up. The "none" row shows that the starting
    // clip qualifies, without which the false rows would prove little.
    TitleCase c;
    row.apply(c);
    EXPECT_EQ(c.qualifies(), row.qualifies) << "change: " << row.change;
  }
}

TEST(MotionTitle, FilledFromTheClip) {
  TitleCase c;
  c.style().Set("backgroundColor", "#101016eb");
  c.style().Set("align", "Right");
  // x lies beyond 100 on purpose: the record holds fractions limited to the frame, so 120 becomes
  // 1 while 25 becomes 0.25.
  c.transform() = json::Object{{"x", 120.0}, {"y", 25.0}, {"opacity", 0.75}};
  c.animate(0.5, 0.25);
  const auto fields = readTextClip(c.clip, 720, 480);
  ASSERT_TRUE(fields.has_value());
  // Also covers the clean-up of the input: the content loses its outer spaces, "Right" becomes
  // lower case, and a background colour turns the plate on.
  const MotionTitle expected{
      .plate = true,
      .text = "Opening night",
      .entrance = "rise",
      .color = "#ffcc00",
      .align = "right",
      .width = 1280,
      .height = 720,
      .size = 72,  // 48 x 720 / 480
      .x = 1,
      .y = 0.25,
      .duration = 2,
      .opacity = 0.75,
      .fade_in = 0.5,
      .fade_out = 0.25,
  };
  EXPECT_EQ(makeMotionTitle(*fields, 1280, 720), expected);
}

TEST(MotionTitle, OverlayStartsAtTheStoredStart) {
  TitleCase c;
  // A negative start is kept, not raised to 0. The window is then -1 to 1, so only the second half
  // of the 2 s title falls on the output, in step with its own clock.
  c.clip.start = -1;
  const auto fields = readTextClip(c.clip, 720, 480);
  ASSERT_TRUE(fields.has_value());
  // Overlay 2 reads the label written by overlay 1, which is how overlays chain. The window
  // excludes its end, so a title starting at 1 would not share a frame with this one. Once the
  // title stream ends, the video passes through unchanged instead of keeping the last title frame.
  EXPECT_EQ(titleOverlayFilter(3, *fields, 2, "outv_text_1"),
            "[3:v]setpts=PTS-STARTPTS+-1.000000/TB[title2];[outv_text_1][title2]overlay="
            "eof_action=pass:repeatlast=0:enable='gte(t,-1.000000)*lt(t,1.000000)'[outv_text_2]");
}

}  // namespace
}  // namespace dr
