/*
 * Checks the grading code from effect lookup to finished filter text. Small builders make clips
 * with one or more colour effects, and tables of cases resolve them against one shared master or
 * compare whole filter chains. Filter strings are matched exactly and in order, because each
 * filter must read the label written by the one before it.
 */
#include "grading/color_grading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dr {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The non-zero values all differ, so a setting that is lost or swapped with another shows up in a
// comparison. The zero tint lets the debug text test show that zeros are left out.
constexpr ColorGradingSettings kMaster{.brightness = 10,
                                       .contrast = -20,
                                       .saturation = 5,
                                       .temperature = 50,
                                       .tint = 0,
                                       .vibrance = 40};

// `params` is a general Value rather than a map, so that a case can pass text and check that such
// an effect is skipped.
json::Object colorEffect(json::Value params, json::Value kind = "color") {
  json::Object entry{{"kind", std::move(kind)}};
  entry.Set("params", std::move(params));
  return entry;
}

// Setting the vector, even an empty one, makes `effects` present, unlike the default Clip of the
// first case, which has no list at all.
Clip clipWith(std::vector<json::Object> effects) {
  Clip clip;
  clip.effects = std::move(effects);
  return clip;
}

TEST(ResolveEffectiveColorGradingTest, FirstUsableColorEffectOverridesKeyByKey) {
  // Its contrast of 1 differs from both the master's -20 and the 30 of the next effect, so using
  // the disabled effect by mistake could not go unnoticed.
  json::Object disabled = colorEffect(json::Object{{"contrast", 1.0}});
  disabled.Set("enabled", false);
  ColorGradingSettings contrastOnly = kMaster;
  contrastOnly.contrast = 30;
  // The text "12" is neither parsed nor ignored: the key is present, so brightness becomes 0
  // instead of keeping the master's 10.
  ColorGradingSettings textBrightness = kMaster;
  textBrightness.brightness = 0;
  struct Case {
    std::string name;
    Clip clip;
    ColorGradingSettings expected;
  } cases[] = {
      {"no effects", Clip{}, kMaster},
      {"only contrast", clipWith({colorEffect(json::Object{{"contrast", 30.0}})}), contrastOnly},
      {"integer built in code", clipWith({colorEffect(json::Object{{"contrast", 30}})}),
       contrastOnly},
      {"disabled one skipped, next used",
       clipWith({disabled, colorEffect(json::Object{{"contrast", 30.0}})}), contrastOnly},
      {"empty params stop the search",
       clipWith({colorEffect(json::Object{}), colorEffect(json::Object{{"contrast", 30.0}})}),
       kMaster},
      {"params not a map is skipped",
       clipWith({colorEffect("x"), colorEffect(json::Object{{"contrast", 30.0}})}), contrastOnly},
      {"text number reads as 0", clipWith({colorEffect(json::Object{{"brightness", "12"}})}),
       textBrightness},
      {"capital kind counts", clipWith({colorEffect(json::Object{{"contrast", 30.0}}, "Color")}),
       contrastOnly},
      {"kind with a leading space does not",
       clipWith({colorEffect(json::Object{{"contrast", 30.0}}, " color")}), kMaster},
      {"all zero turns grading off",
       clipWith({colorEffect(json::Object{{"brightness", 0.0},
                                          {"contrast", 0.0},
                                          {"saturation", 0.0},
                                          {"temperature", 0.0},
                                          {"tint", 0.0},
                                          {"vibrance", 0.0}})}),
       ColorGradingSettings{}},
  };
  for (const Case& c : cases) {
    // An all-zero effect has to yield all zeros here. Falling back to the master for zero values
    // would make it impossible for a clip to switch off the master grading.
    EXPECT_EQ(ResolveEffectiveColorGrading(kMaster, c.clip), c.expected) << c.name;
  }
}

TEST(AppendColorGradingFiltersTest, Chains) {
  struct Case {
    std::string name;
    ColorGradingSettings settings;
    std::string suffix;
    std::vector<std::string> filters;
    std::string label;
  } cases[] = {
      {"all three filters",
       {.brightness = 10, .contrast = -20, .temperature = 50, .vibrance = 40},
       "2",
       {"[v2_scaled]eq=brightness=0.100:contrast=0.800:saturation=1.000[v2_scaled_colored_2]",
        "[v2_scaled_colored_2]colorbalance=rs=0.250:gs=-0.100:bs=-0.400:rm=0.250:gm=-0.100:bm=-0."
        "400:rh=0.250:gh=-0.100:bh=-0.400[v2_scaled_balanced_2]",
        "[v2_scaled_balanced_2]vibrance=intensity=0.200[v2_scaled_vibrant_2]"},
       "v2_scaled_vibrant_2"},
      {"only vibrance still writes eq",
       {.vibrance = 40},
       "2",
       {"[v2_scaled]eq=brightness=0.000:contrast=1.000:saturation=1.000[v2_scaled_colored_2]",
        "[v2_scaled_colored_2]vibrance=intensity=0.200[v2_scaled_vibrant_2]"},
       "v2_scaled_vibrant_2"},
      {"only tint",
       {.tint = 100},
       "2",
       {"[v2_scaled]eq=brightness=0.000:contrast=1.000:saturation=1.000[v2_scaled_colored_2]",
        "[v2_scaled_colored_2]colorbalance=rs=0.300:gs=-0.600:bs=0.300:rm=0.300:gm=-0.600:bm=0."
        "300:rh=0.300:gh=-0.600:bh=0.300[v2_scaled_balanced_2]"},
       "v2_scaled_balanced_2"},
      {"beyond the filters' ranges is held at their limits",
       {.temperature = 300, .vibrance = 900},
       "2",
       {"[v2_scaled]eq=brightness=0.000:contrast=1.000:saturation=1.000[v2_scaled_colored_2]",
        "[v2_scaled_colored_2]colorbalance=rs=1.000:gs=-0.600:bs=-1.000:rm=1.000:gm=-0.600:bm=-1."
        "000:rh=1.000:gh=-0.600:bh=-1.000[v2_scaled_balanced_2]",
        "[v2_scaled_balanced_2]vibrance=intensity=2.000[v2_scaled_vibrant_2]"},
       "v2_scaled_vibrant_2"},
  };
  // In the case beyond the limits, temperature 300 gives t = 3. Red is 0.5 * 3 = 1.5, held at 1;
  // green is -0.2 * 3 = -0.6 and stays; blue is -0.8 * 3 = -2.4, held at -1.
  for (const Case& c : cases) {
    // A new vector for each case, because the function appends and would otherwise leave earlier
    // chains in front.
    std::vector<std::string> filters;
    EXPECT_EQ(AppendColorGradingFilters(filters, "v2_scaled", c.settings, c.suffix), c.label)
        << c.name;
    EXPECT_THAT(filters, ElementsAreArray(c.filters)) << c.name;
  }
}

TEST(AppendColorGradingFiltersTest, NeutralAppendsNothing) {
  std::vector<std::string> filters;
  // The label must come back unchanged, since no filter was written that could produce a new one.
  EXPECT_EQ(AppendColorGradingFilters(filters, "v0_scaled", {}, "0"), "v0_scaled");
  EXPECT_THAT(filters, IsEmpty());
  EXPECT_FALSE(IsColorGradingActive({}));
}

TEST(ColorGradingUniformsTest, FilterUnits) {
  // The defaulted comparison is exact, with no tolerance for doubles, so even reordering the
  // arithmetic of the conversion could break this test in the last bit.
  EXPECT_EQ(ToColorGradingUniforms(kMaster), (ColorGradingUniforms{.brightness = 0.1,
                                                                   .contrast = 0.8,
                                                                   .saturation = 1.05,
                                                                   .temp_value = 0.5,
                                                                   .tint_value = 0,
                                                                   .vibrance = 0.2}));
}

TEST(ColorGradingDebugStringTest, NonZeroValuesInOrder) {
  // 12.6 shows the rounding to a whole number, and the settings between brightness and tint show
  // that zeros leave no gap or extra comma.
  EXPECT_EQ(ColorGradingDebugString({.brightness = 12.6, .tint = -3}), "b=13,ti=-3");
  EXPECT_EQ(ColorGradingDebugString(kMaster), "b=10,c=-20,s=5,t=50,v=40");
  EXPECT_EQ(ColorGradingDebugString({}), "neutral");
}

}  // namespace
}  // namespace dr
