/*
 * Checks titlePath by its exact output: the expression strings for good keyframes, an empty result
 * for clips without a pose, and the error message for bad ones. Small helpers build the keyframe
 * JSON and wrap it in a clip, and most cases sit in tables whose names are printed on failure.
 * Since strings are compared verbatim, a change in number format or term order fails here too.
 */
#include "planner/titles_path.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

// An empty easing leaves the key out, which makes the segment after this keyframe linear.
json::Object pose(double time, json::Object value, std::string_view easing = "") {
  json::Object key{{"property", "motion.pose"}, {"time", time}, {"value", std::move(value)}};
  if (!easing.empty()) key.Set("easing", easing);
  return key;
}

// x and y are percentages and opacity is a fraction, so at(50, 80, 0) comes out as 0.5, 0.8 and 0.
json::Object at(double x, double y, double opacity) {
  return json::Object{{"x", x}, {"y", y}, {"opacity", opacity}};
}

Clip clipWith(std::vector<json::Object> keyframes, double start = 0, double in = 0) {
  Clip clip;
  clip.start = start;
  clip.in = in;
  clip.duration = 3;
  clip.keyframes = std::move(keyframes);
  return clip;
}

TEST(TitlePath, EasedRiseAndFadeIn) {
  // The clip starts at 2 with no trim, so the ramp begins at t = 2. Only the first keyframe has an
  // easing, and it shapes the whole segment. x stays at 50 and therefore gets no ramp term.
  const auto path =
      titlePath(clipWith({pose(0, at(50, 80, 0), "easeInOut"), pose(1, at(50, 50, 1))}, 2));
  ASSERT_TRUE(path.has_value()) << path.error().message;
  ASSERT_TRUE(path->has_value());
  const std::string eased =
      "(clip((t-(2.000000))/1.000000,0,1)^2*(3-2*clip((t-(2.000000))/1.000000,0,1)))";
  EXPECT_EQ((*path)->x, "(0.500000)");
  EXPECT_EQ((*path)->y, "(0.800000-0.300000*" + eased + ")");
  EXPECT_EQ((*path)->opacity, "(0.000000+1.000000*" + eased + ")");
}

TEST(TitlePath, BuildsPiecewiseCurvesInTimeOrder) {
  struct Case {
    std::string_view name;
    Clip clip;
    TitlePath path;
  };
  // In the second case the origin is 5 - 0.5 = 4.5, so the keyframe at 1 starts the ramp at 5.5;
  // the keyframes are given in reverse and must be sorted first. In the third case the time of -1
  // would be an error on a pose keyframe.
  const Case cases[] = {
      {"one keyframe holds still",
       clipWith({pose(0, at(10, 20, 1))}),
       {"(0.100000)", "(0.200000)", "(1.000000)"}},
      {"sorted by time, linear, timed from the untrimmed start",
       clipWith({pose(2, at(0, 0, 1)), pose(1, at(100, 0, 1))}, 5, 0.5),
       {"(1.000000-1.000000*clip((t-(5.500000))/1.000000,0,1))", "(0.000000)", "(1.000000)"}},
      {"other properties are ignored",
       clipWith({json::Object{{"property", "opacity"}, {"time", -1.0}}, pose(0, at(0, 0, 0.5))}),
       {"(0.000000)", "(0.000000)", "(0.500000)"}},
  };
  for (const Case& c : cases) {
    const auto path = titlePath(c.clip);
    ASSERT_TRUE(path.has_value()) << c.name << ": " << path.error().message;
    ASSERT_TRUE(path->has_value()) << c.name;
    EXPECT_EQ(**path, c.path) << c.name;
  }
}

TEST(TitlePath, NoneWithoutPoseKeyframes) {
  // This keyframe has neither time nor value, yet it is no error: the property is tested before
  // anything else.
  const auto none = titlePath(clipWith({json::Object{{"property", "scale"}}}));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  Clip without;
  EXPECT_FALSE(titlePath(without)->has_value());
}

TEST(TitlePath, RejectsMalformedKeyframes) {
  std::vector<json::Object> twenty_five;
  for (int i = 0; i < 25; ++i) twenty_five.push_back(pose(i, at(50, 50, 1)));
  struct Case {
    std::string_view name;
    std::vector<json::Object> keyframes;
    std::string_view message;
  };
  // The last two rows fix the order of checks. With opacity 9 the x pass already meets a span of 0
  // and stops there; with x at 101 the value check comes before the span check on the same
  // keyframe.
  const Case cases[] = {
      {"value not an object",
       {json::Object{{"property", "motion.pose"}, {"time", 0.0}, {"value", "x"}}},
       "invalid title keyframe"},
      {"time missing",
       {json::Object{{"property", "motion.pose"}, {"value", at(1, 1, 1)}}},
       "invalid title keyframe"},
      {"time negative", {pose(-1, at(1, 1, 1))}, "invalid title keyframe"},
      {"time beyond a day", {pose(86400.5, at(1, 1, 1))}, "invalid title keyframe"},
      {"a 25th pose keyframe", twenty_five, "invalid title keyframe"},
      {"x beyond 100", {pose(0, at(120, 1, 1))}, "invalid title x keyframe"},
      {"y missing",
       {pose(0, json::Object{{"x", 1.0}, {"opacity", 1.0}})},
       "invalid title y keyframe"},
      {"opacity beyond 1", {pose(0, at(1, 1, 1.5))}, "invalid title opacity keyframe"},
      {"times 50 microseconds apart",
       {pose(1, at(1, 1, 1)), pose(1.00005, at(2, 2, 1))},
       "duplicate title keyframe time"},
      // Each axis is checked over all keyframes before the next axis.
      {"bad opacity after duplicate time",
       {pose(1, at(1, 1, 1)), pose(1, at(1, 1, 9))},
       "duplicate title keyframe time"},
      {"bad x before duplicate time",
       {pose(1, at(1, 1, 1)), pose(1, at(101, 1, 1))},
       "invalid title x keyframe"},
  };
  for (const Case& c : cases) {
    const auto path = titlePath(clipWith(c.keyframes));
    ASSERT_FALSE(path.has_value()) << c.name;
    EXPECT_EQ(path.error().message, c.message) << c.name;
  }
}

TEST(TitlePath, TwentyFourPoseKeyframesAreAllowed) {
  std::vector<json::Object> keys;
  for (int i = 0; i < 24; ++i) keys.push_back(pose(i, at(50, 50, 1)));
  // This is the 25th entry in the list, but the limit counts pose keyframes only.
  keys.push_back(json::Object{{"property", "scale"}, {"time", 0.0}});
  EXPECT_TRUE(titlePath(clipWith(keys)).has_value());
}

}  // namespace
}  // namespace dr
