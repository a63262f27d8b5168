/*
 * Pins the scaling, clamping and exact expression text of the layout functions. Most tests run a
 * table of cases, and each failure message prints the inputs of its row. The expressions are
 * compared as strings, so a change in the number of decimals or in the bracketing fails here even
 * when the value stays the same.
 */
#include "planner/text_layout.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

TEST(DrawTextLayout, ScalesAgainstAReferenceOfAtMost480) {
  struct Case {
    double output_height, timeline_height, layout_scale;
  };
  // A timeline of 1080 is capped to 480, giving 1080 / 480 = 2.25, while 360 is used as it is and
  // gives 3. Zero and negative heights fall back to 480. An output of 10 would give about 0.02 and
  // is raised to 0.1.
  const Case cases[] = {
      {1080, 1080, 2.25}, {1080, 360, 3}, {1080, 480, 2.25},
      {1080, 0, 2.25},    {720, -5, 1.5}, {10, 480, 0.1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(drawTextLayoutScale(c.output_height, c.timeline_height), c.layout_scale)
        << "output " << c.output_height << ", timeline " << c.timeline_height;
  }
}

TEST(DrawTextLayout, FontSizeKeepsItsLimits) {
  struct Case {
    double font_size, scale, output_height, timeline_height, size;
  };
  // In the row with output 240 the layout scale is 0.5, so 20 * 1.5 * 0.5 = 15. The last row
  // reaches 30000 * 2.25 = 67500 and is held at 65535.
  const Case cases[] = {
      {48, 1, 1080, 1080, 108},  // 48 x 1080 / 480
      {48, 1, 1080, 360, 144},   // 48 x 3
      {4, 1, 480, 480, 10},      // at least 10 before scaling
      {10, 9, 480, 480, 40},     // scale at most 4
      {48, 0.01, 480, 480, 10},  // scale at least 0.1, size at least 10 after
      {20, 1.5, 240, 480, 15},
      {1e308, 4, 2160, 480, 65535},  // held finite: FreeType's largest size
      {30000, 1, 1080, 480, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(
        resolveDrawTextFontSize(c.font_size, c.scale, c.output_height, c.timeline_height), c.size)
        << "font size " << c.font_size << ", scale " << c.scale;
  }
}

TEST(DrawTextLayout, PositionsAnchorByAlignment) {
  EXPECT_EQ(horizontalPosition("left", 0.25), "(w*0.2500)");
  EXPECT_EQ(horizontalPosition("right", 0.25), "(w*0.2500-text_w)");
  // An alignment other than "left" or "right" is centred on the anchor.
  EXPECT_EQ(horizontalPosition("justify", 0.25), "(w*0.2500-text_w/2)");
  EXPECT_EQ(verticalPosition(0.125), "(h*0.1250-text_h/2)");
  EXPECT_DOUBLE_EQ(positionFraction(120), 1);
  EXPECT_DOUBLE_EQ(positionFraction(-3), 0);
}

TEST(DrawTextLayout, EntranceEasesOverAtMostHalfASecond) {
  struct Case {
    double start, in, duration;
    std::string_view offset;
  };
  // The second row lasts 0.6 seconds, so its entrance takes half of that, 0.3. In the last row
  // half the duration is 0.00005, which is raised to 0.001 so that the printed divisor is not
  // zero.
  const Case cases[] = {
      {0, 0, 4, "(h/20*max(0,1-(t-(0.000000))/0.500000)^2)"},
      {0, 0, 0.6, "(h/20*max(0,1-(t-(0.000000))/0.300000)^2)"},
      // Trimmed at the head: the clock starts at the untrimmed start.
      {3, 1, 0.2, "(h/20*max(0,1-(t-(2.000000))/0.500000)^2)"},
      {1, 0, 0.0001, "(h/20*max(0,1-(t-(1.000000))/0.001000)^2)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entranceOffset(c.start, c.in, c.duration), c.offset)
        << "start " << c.start << ", in " << c.in << ", duration " << c.duration;
  }
}

TEST(DrawTextAlpha, CombinesOpacityAndFades) {
  struct Case {
    double start, duration, opacity, fade_in, fade_out;
    std::string_view alpha;
  };
  // The first three rows are opaque, the third because 3 is clamped to 1; the fourth is empty
  // because the clip has no length. A constant opacity of 0 still yields an expression, since an
  // empty one would mean opaque. The fade-out of 9 is cut to the clip's 4 seconds and so begins at
  // its start.
  const Case cases[] = {
      {0, 2, 1, 0, 0, ""},
      {0, 2, 0.99995, 0, 0, ""},
      {0, 2, 3, 0, 0, ""},
      {0, 0, 0.5, 1, 1, ""},
      {0, 2, 0.5, 0, 0, "0.5000"},
      {0, 2, 0, 0, 0, "0.0000"},
      // Fades longer than the clip are scaled to meet in its middle.
      {1, 2, 1, 1.5, 1.5,
       "1.0000*(if(lt(t,1.000),0,if(lt(t,2.000),(t-1.000)/1.000,if(lt(t,2.000),1,"
       "if(lt(t,3.000),(3.000-t)/1.000,0)))))"},
      {0, 4, 0.8, 1, 0, "0.8000*(if(lt(t,0.000),0,if(lt(t,1.000),(t-0.000)/1.000,1)))"},
      {2, 4, 1, 0, 1, "1.0000*(if(lt(t,5.000),1,if(lt(t,6.000),(6.000-t)/1.000,0)))"},
      {2, 4, 1, 0, 9, "1.0000*(if(lt(t,2.000),1,if(lt(t,6.000),(6.000-t)/4.000,0)))"},
      // A negative start shows from 0.
      {-1, 2, 1, 0.5, 0, "1.0000*(if(lt(t,0.000),0,if(lt(t,0.500),(t-0.000)/0.500,1)))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buildDrawTextAlphaExpression(c.start, c.duration, c.opacity, c.fade_in, c.fade_out),
              c.alpha)
        << "start " << c.start << ", duration " << c.duration << ", opacity " << c.opacity
        << ", fades " << c.fade_in << "/" << c.fade_out;
  }
}

}  // namespace
}  // namespace dr
