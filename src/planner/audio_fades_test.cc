/*
 * Checks the choice of FFmpeg curve for a name and bend, and the afade text built from a clip's
 * fades. Both tests are tables that call the functions directly, without a clip or a plan.
 */
#include "planner/internal/audio_fades.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

// Bends sit on or beside the thresholds: for "logarithmic" 0.35 still gives "log" and 0.36 gives
// "ipar". A bend of -1 acts as 0.5 and a bend of 3 as 1. "SCurve" and "Exponential" show that a
// name with different capitals falls back to the linear shapes.
TEST(FadeCurveTest, Table) {
  struct Case {
    std::string curve;
    double bend;
    std::string ffmpeg;
  } cases[] = {
      {"sCurve", 0, "qsin"},
      {"sCurve", 0.5, "hsin"},
      {"exponential", 0, "par"},
      {"exponential", 0.65, "exp"},
      {"logarithmic", 0, "log"},
      {"logarithmic", 0.35, "log"},
      {"logarithmic", 0.36, "ipar"},
      {"linear", 0.5, "tri"},
      {"linear", 0, "cub"},
      {"", 0.35, "cub"},
      {"", 0.65, "qua"},
      {"other", 0.64, "tri"},
      {"exponential", -1, "par"},
      {"exponential", 3, "exp"},
      {"logarithmic", 3, "ipar"},
      {"linear", -1, "tri"},
      {"SCurve", 0.9, "qua"},
      {"Exponential", 0.1, "cub"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fadeCurveToFFmpeg(c.curve, c.bend), c.ffmpeg) << c.curve << " bend " << c.bend;
  }
}

// In the rounding case the start is 3 - 0.12345 = 2.87655, written as 2.877, and the length
// becomes 0.123.
TEST(AudioFadeChainTest, Chains) {
  struct Case {
    std::string name;
    double duration;
    std::optional<ClipAudio> audio;
    std::string chain;
  } cases[] = {
      {"both fades, fade-out cut to the clip", 4,
       ClipAudio{AudioFade{1, "sCurve", 0.5}, AudioFade{6, "", 0}},
       "afade=t=in:st=0:d=1.000:curve=hsin,afade=t=out:st=0.000:d=4.000:curve=cub"},
      {"fade-in longer than the clip", 2, ClipAudio{AudioFade{5, "linear", 0.5}, std::nullopt},
       "afade=t=in:st=0:d=2.000:curve=tri"},
      {"fade-out rounded to milliseconds", 3, ClipAudio{std::nullopt, AudioFade{0.12345, "", 1}},
       "afade=t=out:st=2.877:d=0.123:curve=qua"},
      {"zero and negative fades", 4, ClipAudio{AudioFade{0, "", 0}, AudioFade{-1, "", 0}}, ""},
      {"no fades", 4, ClipAudio{}, ""},
      {"no audio record", 4, std::nullopt, ""},
      {"clip without length", 0, ClipAudio{AudioFade{1, "", 0}, std::nullopt}, ""},
  };
  for (const Case& c : cases) {
    // A missing record is passed as a null pointer, which must give an empty chain just as a
    // record without fades does.
    EXPECT_EQ(buildAudioFadeFilterChain(c.duration, c.audio ? &*c.audio : nullptr), c.chain)
        << c.name;
  }
}

}  // namespace
}  // namespace dr
