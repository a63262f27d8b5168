/*
 * Checks how a style map becomes a parsed shadow and then a list of drawtext options. The lists
 * are compared whole, so the order and the absence of further options are tested too.
 */
#include "planner/text_shadow.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

using Options = std::vector<std::string>;

TEST(TextShadowStyle, FillsDefaultsOnlyForAnObject) {
  const json::Object empty_shadow{{"shadow", json::Object{}}};
  EXPECT_EQ(parseTextShadowStyle(&empty_shadow),
            (TextShadowStyle{true, "rgba(0,0,0,0.55)", 12, 0, 3}));
  // The blur of 0 is kept as given and not replaced by the default 12, whereas the y of -1 is
  // expected to come back as the default 3.
  const json::Object shadow{
      {"shadow", json::Object{{"color", "#ff0000"}, {"blur", 0.0}, {"x", 2.0}, {"y", -1.0}}}};
  EXPECT_EQ(parseTextShadowStyle(&shadow), (TextShadowStyle{true, "#ff0000", 0, 2, 3}));
  const json::Object not_object{{"shadow", "yes"}};
  EXPECT_FALSE(parseTextShadowStyle(&not_object).enabled);
  EXPECT_FALSE(parseTextShadowStyle(nullptr).enabled);
}

TEST(DrawTextShadowAndStroke, DrawsOutlineAndUnblurredShadow) {
  struct Case {
    std::string_view name;
    json::Object style;
    double layout_scale;
    Options options;
  };
  // At layout scale 2.25 the x of 4 becomes 9, and the default y of 3 becomes 6.75, printed as 7.
  // A colour string containing ':' is expected to come out as white, so its text adds no option.
  const Case cases[] = {
      {"no style", {}, 2.25, {}},
      {"blurred shadow is not drawn", {{"shadow", json::Object{}}}, 2.25, {}},
      {"unblurred shadow",
       {{"shadow", json::Object{{"blur", 0.0}, {"x", 4.0}}}},
       2.25,
       {"shadowx=9", "shadowy=7", "shadowcolor=0x000000@0.5500"}},
      {"thin stroke", {{"strokeWidth", 0.2}}, 1, {"borderw=1", "bordercolor=0x000000@0.8000"}},
      {"stroke then shadow",
       {{"strokeWidth", 3.0},
        {"strokeColor", "#f00"},
        {"shadow", json::Object{{"blur", 0.0}, {"color", "red:x=1"}}}},
       2.25,
       {"borderw=7", "bordercolor=0xFF0000", "shadowx=0", "shadowy=7", "shadowcolor=white"}},
      {"negative stroke counts as absent", {{"strokeWidth", -2.0}}, 1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buildDrawTextShadowAndStrokeOptions(&c.style, c.layout_scale), c.options) << c.name;
  }
}

}  // namespace
}  // namespace dr
