/*
 * Pins the exact text of the title JSON for a sample title, and the error for a number JSON cannot
 * hold.
 */
#include "render/title_json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dr {
namespace {

// The text holds &, < and >, and the values mix whole numbers and fractions, so one comparison
// covers escaping and number format.
MotionTitle sampleTitle() {
  MotionTitle title;
  title.plate = true;
  title.text = "Tom & Jerry <live>";
  title.entrance = "rise";
  title.color = "#ffcc00";
  title.align = "center";
  title.width = 1920;
  title.height = 1080;
  title.size = 108;
  title.x = 0.5;
  title.y = 0.25;
  title.duration = 2.5;
  title.opacity = 1;
  title.fade_in = 0.3;
  title.fade_out = 0;
  return title;
}

TEST(MotionTitleJsonTest, CompactObjectWithKeysInOrderAndHtmlCharactersEscaped) {
  const auto json = motionTitleJson(sampleTitle());
  ASSERT_TRUE(json) << json.error().message;
  // The adjacent raw strings join into one line. Whole values print without a fraction, so a size
  // of 108 is 108 and not 108.0.
  EXPECT_EQ(*json, R"({"Plate":true,"Text":"Tom \u0026 Jerry \u003clive\u003e","Entrance":"rise",)"
                   R"("Color":"#ffcc00","Align":"center","Width":1920,"Height":1080,"Size":108,)"
                   R"("X":0.5,"Y":0.25,"Duration":2.5,"Opacity":1,"FadeIn":0.3,"FadeOut":0})");
}

TEST(MotionTitleJsonTest, NonFiniteNumberIsTheWritersError) {
  MotionTitle title = sampleTitle();
  title.size = std::nan("");
  const auto json = motionTitleJson(title);
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().message, "json: unsupported value: NaN");
}

}  // namespace
}  // namespace dr
