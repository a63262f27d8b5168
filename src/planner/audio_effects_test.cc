/*
 * Checks how effect entries become FFmpeg filter text, mostly from end to end through a Clip, and
 * how presets and parameters are read on the way. The helpers build entries in the JSON shape the
 * parser expects and run parsing and chain building together. Expected chains are compared as
 * whole strings, so filter order, clamping and the number of decimals are all fixed by them.
 */
#include "planner/internal/audio_effects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dr {
namespace {

// The kind is a JSON value with "audio" as its default, so a case can pass a variant such as "
// Audio " or "color".
json::Object effect(std::string name, json::Object params, json::Value kind = "audio") {
  json::Object entry{{"kind", std::move(kind)}, {"name", std::move(name)}};
  entry.Set("params", std::move(params));
  return entry;
}

// Goes through the same two calls that appendAudioSegment uses for a real clip.
std::string chainOf(std::vector<json::Object> effects) {
  Clip clip;
  clip.effects = std::move(effects);
  return buildAudioEffectFilterChain(parseClipAudioEffects(clip));
}

// The first case shows the main rules at once: the low-pass comes first because of its rank, the
// equaliser writes only the two bands that were set, and a gain of -30 is clamped to -24. Cases at
// 0.001, 121 and 7999 sit exactly on the inactive side of their limits.
TEST(AudioEffectChainTest, Examples) {
  json::Object disabledByString = effect("gain", {{"gainDb", 6.0}});
  // Text is not a flag, so this entry stays enabled and its 6 dB must appear in the chain.
  disabledByString.Set("enabled", "false");
  json::Object disabled = effect("gain", {{"gainDb", 6.0}});
  disabled.Set("enabled", false);
  // Has no "params" member at all, which must behave like empty parameters and give the 8000 Hz
  // default. Its name also needs the inner space removed to match.
  json::Object noParams{{"kind", "audio"}, {"name", "Low Pass"}};
  struct Case {
    std::string name;
    std::vector<json::Object> effects;
    std::string chain;
  } cases[] = {
      {"processing order and clamping",
       {effect("Low Pass", {{"frequency", 5000.0}}), effect("gain", {{"gainDb", -30.0}}),
        effect("EQ", {{"low", 3.0}, {"high", -2.5}})},
       "lowpass=f=5000,bass=g=3.00,treble=g=-2.50,volume=-24.00dB"},
      {"reverb", {effect("reverb", {{"wet", 0.5}, {"roomSize", 0.5}})}, "aecho=0.75:0.85:110:0.48"},
      {"reverb without room size", {effect("reverb", {{"wet", 0.5}})}, "aecho=0.75:0.85:110:0.48"},
      {"reverb with a tiny room",
       {effect("reverb", {{"wet", 1.0}, {"roomSize", 0.01}})},
       "aecho=0.90:0.95:29:0.75"},
      {"reverb with text wet counts as 0.25",
       {effect("reverb", {{"wet", "lots"}})},
       "aecho=0.67:0.80:110:0.34"},
      {"reverb barely wet", {effect("reverb", {{"wet", 0.001}})}, ""},
      {"low-pass clamps to 20 Hz", {effect("lowpass", {{"frequency", 10.0}})}, "lowpass=f=20"},
      {"high-pass clamps to 20 kHz",
       {effect("high-pass", {{"frequency", 30000.0}})},
       "highpass=f=20000"},
      {"high-pass at 121 Hz is inactive", {effect("highpass", {{"frequency", 121.0}})}, ""},
      {"low-pass at 7999 Hz is inactive", {effect("lowpass", {{"frequency", 7999.0}})}, ""},
      {"low-pass without frequency", {effect("lowPass", {})}, "lowpass=f=8000"},
      {"low-pass without params", {noParams}, "lowpass=f=8000"},
      {"equaliser within 0.001 dB", {effect("eq", {{"low", 0.001}, {"mid", -0.001}})}, ""},
      {"equaliser mid band",
       {effect("eq", {{"mid", 30.0}})},
       "equalizer=f=1000:width_type=o:width=2:g=24.00"},
      {"gain of 3 dB, integer built in code", {effect("gain", {{"gainDb", 3}})}, "volume=3.00dB"},
      {"two gains in document order after the equaliser",
       {effect("gain", {{"gainDb", 1.0}}), effect("eq", {{"low", 2.0}}),
        effect("gain", {{"gainDb", 2.0}})},
       "bass=g=2.00,volume=1.00dB,volume=2.00dB"},
      {"enabled as text counts as enabled", {disabledByString}, "volume=6.00dB"},
      {"enabled false skips the entry", {disabled}, ""},
      {"kind with blanks and capitals",
       {effect("gain", {{"gainDb", 1.0}}, " Audio ")},
       "volume=1.00dB"},
      {"colour effects are not audio", {effect("gain", {{"gainDb", 1.0}}, "color")}, ""},
      {"presetId wins over the name",
       {effect("reverb", {{"presetId", "gain"}, {"gainDb", 2.0}})},
       "volume=2.00dB"},
      {"unknown preset", {effect("chorus", {{"gainDb", 2.0}})}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(chainOf(c.effects), c.chain) << c.name;
}

// In the second case "lowpass" is no valid id, since ids are case-sensitive, so the name decides.
// The last entry has a number for its name and no parameters, and resolves to no preset.
TEST(AudioEffectPresetTest, IdThenName) {
  struct Case {
    json::Object entry;
    AudioEffectPreset preset;
  } cases[] = {
      {effect("", {{"presetId", "highPass"}}), AudioEffectPreset::kHighPass},
      {effect("gain", {{"presetId", "lowpass"}}), AudioEffectPreset::kGain},
      {effect("  HIGH-PASS ", {}), AudioEffectPreset::kHighPass},
      {effect("Re verb", {}), AudioEffectPreset::kReverb},
      {effect("low_pass", {}), AudioEffectPreset::kNone},
      {json::Object{{"name", 3.0}}, AudioEffectPreset::kNone},
  };
  // These cases carry no name, so the index identifies a failing one.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(resolveAudioEffectPreset(cases[i].entry), cases[i].preset) << "case " << i;
  }
}

// The unknown key "x" is ignored, while wet and roomSize hold values that are not numbers and so
// get their fallbacks of 0.25 and 0.5.
TEST(AudioEffectParseTest, KeepsOnlyKnownParameters) {
  Clip clip;
  clip.effects = std::vector<json::Object>{
      effect("reverb", {{"presetId", "reverb"}, {"wet", true}, {"roomSize", "big"}, {"x", 9.0}})};
  const std::vector<ParsedAudioEffect> parsed = parseClipAudioEffects(clip);
  // Stops the test here if the entry was dropped, because parsed[0] would then be out of bounds.
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0], (ParsedAudioEffect{AudioEffectPreset::kReverb,
                                          AudioEffectParams{.wet = 0.25, .room_size = 0.5}}));
}

}  // namespace
}  // namespace dr
