/*
 * Turns a clip's effect entries, which are loosely typed JSON objects, into one comma-separated
 * FFmpeg audio filter chain. parseClipAudioEffects keeps the entries that are enabled audio
 * effects with a known preset, reads their parameters and sorts them. buildAudioEffectFilterChain
 * then sorts its input again, drops effects too weak to matter and writes filters for the rest.
 * The activity test looks at the parameters as parsed, whereas the filter text uses them after
 * clamping. With nothing active the chain is an empty string, which the caller has to leave out
 * rather than join with a comma.
 */
#include "planner/internal/audio_effects.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "base/strings.h"
#include "planner/internal/rounding.h"
#include "planner/text_strings.h"

namespace dr {
namespace {

// Applies both to gains in dB and to the reverb's wet share; a value of exactly 0.001 still counts
// as inactive.
constexpr double kInactiveMagnitude = 0.001;
// The two cut-off limits are inclusive: a high-pass at 121 Hz or a low-pass at 7999 Hz produces no
// filter.
constexpr double kHighPassInactiveAtOrBelow = 121;
constexpr double kLowPassInactiveAtOrAbove = 7999;
constexpr double kLowPassDefault = 8000;
constexpr double kMinFrequency = 20;
constexpr double kMaxFrequency = 20000;
constexpr double kMaxBandGainDb = 24;
constexpr double kDefaultRoomSize = 0.5;

// The position in this array is the sorting rank, so reordering it changes the order in which
// filters are applied to the sound.
constexpr std::array<AudioEffectPreset, 5> kProcessingOrder = {
    AudioEffectPreset::kHighPass, AudioEffectPreset::kLowPass, AudioEffectPreset::kEq,
    AudioEffectPreset::kGain, AudioEffectPreset::kReverb};

struct PresetName {
  std::string_view name;
  AudioEffectPreset preset;
};

// Ids are compared exactly, capitals included: "lowPass" matches here and "lowpass" does not.
constexpr std::array<PresetName, 5> kPresetIds = {{
    {"eq", AudioEffectPreset::kEq},
    {"gain", AudioEffectPreset::kGain},
    {"reverb", AudioEffectPreset::kReverb},
    {"lowPass", AudioEffectPreset::kLowPass},
    {"highPass", AudioEffectPreset::kHighPass},
}};

// Compared with the output of normalizePresetName, so entries must be lower case and free of
// spaces. Hyphens survive that step, which is why both spellings are listed.
constexpr std::array<PresetName, 7> kPresetNames = {{
    {"eq", AudioEffectPreset::kEq},
    {"gain", AudioEffectPreset::kGain},
    {"reverb", AudioEffectPreset::kReverb},
    {"lowpass", AudioEffectPreset::kLowPass},
    {"low-pass", AudioEffectPreset::kLowPass},
    {"highpass", AudioEffectPreset::kHighPass},
    {"high-pass", AudioEffectPreset::kHighPass},
}};

// A parameter name, where it is stored, and what it holds when its value is not a number.
struct ParamKey {
  std::string_view key;
  // A pointer to member lets one loop in parseParams fill the different fields.
  double AudioEffectParams::*member;
  double unusable;
};

constexpr std::array<ParamKey, 7> kParamKeys = {{
    {"frequency", &AudioEffectParams::frequency, 0},
    {"low", &AudioEffectParams::low, 0},
    {"mid", &AudioEffectParams::mid, 0},
    {"high", &AudioEffectParams::high, 0},
    {"gainDb", &AudioEffectParams::gain_db, 0},
    {"wet", &AudioEffectParams::wet, 0.25},
    {"roomSize", &AudioEffectParams::room_size, 0.5},
}};

const json::Object* paramsOf(const json::Object& entry) { return objectMember(&entry, "params"); }

bool isEnabledAudioEffect(const json::Object& entry) {
  if (AsciiLower(TrimSpace(mapStringValue(&entry, "kind", ""))) != "audio") return false;
  // An entry is on unless a real flag says otherwise; the text "false" does not switch it off.
  return mapFlag(&entry, "enabled").value_or(true);
}

AudioEffectParams parseParams(const json::Object* params) {
  AudioEffectParams parsed;
  if (params == nullptr) return parsed;
  for (const ParamKey& p : kParamKeys) {
    // A usable number is an integer or a finite floating value.
    if (const json::Value* v = MapEntry(params, p.key)) {
      // A key that is absent leaves the field at its AudioEffectParams default, while a key with
      // an unusable value gets the table's fallback. A wet given as "lots" thus becomes 0.25.
      parsed.*p.member = NumberOf(*v, NumberRule::kFinite).value_or(p.unusable);
    }
  }
  return parsed;
}

bool audible(double magnitude) { return std::abs(magnitude) > kInactiveMagnitude; }

// Writes the filters of one effect that has already passed isAudioEffectActive. Values are clamped
// here, so a high-pass asked for at 30000 Hz is written as 20000.
void appendEffectFilters(const ParsedAudioEffect& effect, std::vector<std::string>& out) {
  const AudioEffectParams& p = effect.params;
  switch (effect.preset) {
    case AudioEffectPreset::kHighPass:
      out.push_back(
          fmt::format("highpass=f={:.0f}", clampFloat(p.frequency, kMinFrequency, kMaxFrequency)));
      return;
    case AudioEffectPreset::kLowPass: {
      // Zero stands for a frequency that was not given. It passes the activity test, being below
      // 7999, and must become 8000 here, or clamping would turn it into a 20 Hz low-pass.
      const double f = p.frequency == 0 ? kLowPassDefault : p.frequency;
      out.push_back(fmt::format("lowpass=f={:.0f}", clampFloat(f, kMinFrequency, kMaxFrequency)));
      return;
    }
    case AudioEffectPreset::kEq: {
      const double low = clampFloat(p.low, -kMaxBandGainDb, kMaxBandGainDb);
      const double mid = clampFloat(p.mid, -kMaxBandGainDb, kMaxBandGainDb);
      const double high = clampFloat(p.high, -kMaxBandGainDb, kMaxBandGainDb);
      // Bands are judged one by one, so an equaliser that changes a single band yields a single
      // filter.
      if (audible(low)) out.push_back(fmt::format("bass=g={:.2f}", low));
      if (audible(mid)) {
        out.push_back(fmt::format("equalizer=f=1000:width_type=o:width=2:g={:.2f}", mid));
      }
      if (audible(high)) out.push_back(fmt::format("treble=g={:.2f}", high));
      return;
    }
    case AudioEffectPreset::kGain: {
      const double gain = clampFloat(p.gain_db, -kMaxBandGainDb, kMaxBandGainDb);
      if (audible(gain)) out.push_back(fmt::format("volume={:.2f}dB", gain));
      return;
    }
    case AudioEffectPreset::kReverb: {
      const double w = clampFloat(p.wet, 0, 1);
      if (w <= kInactiveMagnitude) return;
      const double r = clampFloat(p.room_size == 0 ? kDefaultRoomSize : p.room_size, 0.05, 1);
      // The fields are input gain, output gain, delay in milliseconds and decay, and fma(a, b, c)
      // is a * b + c rounded once. With wet 0.5 and room 0.5 they are 0.75, 0.85, 180 * 0.5 + 20 =
      // 110 and 0.475, written as 0.48. A room of 0.01 is first raised to 0.05, giving a delay of
      // 29.
      out.push_back(fmt::format("aecho={:.2f}:{:.2f}:{}:{:.2f}", std::fma(0.3, w, 0.6),
                                std::fma(0.2, w, 0.75), roundToInt64(std::fma(180, r, 20)),
                                std::fma(0.55, w, 0.2)));
      return;
    }
    case AudioEffectPreset::kNone:
      return;
  }
}

}  // namespace

// Spaces inside the name go as well as those around it: "Re verb" becomes "reverb" and "
// HIGH-PASS " becomes "high-pass". Other separators stay, so "low_pass" matches no preset.
std::string normalizePresetName(std::string_view name) {
  std::string out;
  for (const char c : TrimSpace(name)) {
    if (c != ' ') out += AsciiLower(c);
  }
  return out;
}

// The id in the parameters wins; an id that is missing or unknown falls through to the entry's
// name. With presetId "lowpass" and name "gain" the result is therefore the gain preset.
AudioEffectPreset resolveAudioEffectPreset(const json::Object& entry) {
  const std::string id = mapStringValue(paramsOf(entry), "presetId", "");
  for (const PresetName& p : kPresetIds) {
    if (p.name == id) return p.preset;
  }
  const std::string name = normalizePresetName(TrimSpace(mapStringValue(&entry, "name", "")));
  for (const PresetName& p : kPresetNames) {
    if (p.name == name) return p.preset;
  }
  return AudioEffectPreset::kNone;
}

std::vector<ParsedAudioEffect> parseClipAudioEffects(const Clip& clip) {
  std::vector<ParsedAudioEffect> parsed;
  if (!clip.effects) return parsed;
  for (const json::Object& entry : *clip.effects) {
    if (!isEnabledAudioEffect(entry)) continue;
    const AudioEffectPreset preset = resolveAudioEffectPreset(entry);
    if (preset == AudioEffectPreset::kNone) continue;
    parsed.push_back({preset, parseParams(paramsOf(entry))});
  }
  return sortAudioEffects(std::move(parsed));
}

// The sort must be stable: effects of the same preset keep their document order, so gains of 1 dB
// and 2 dB come out in that sequence.
std::vector<ParsedAudioEffect> sortAudioEffects(std::vector<ParsedAudioEffect> effects) {
  std::stable_sort(effects.begin(), effects.end(),
                   [](const ParsedAudioEffect& a, const ParsedAudioEffect& b) {
                     const auto rank = [](AudioEffectPreset p) {
                       // A preset absent from the order gets the end position and sorts last.
                       return std::find(kProcessingOrder.begin(), kProcessingOrder.end(), p) -
                              kProcessingOrder.begin();
                     };
                     return rank(a.preset) < rank(b.preset);
                   });
  return effects;
}

bool isAudioEffectActive(const ParsedAudioEffect& effect) {
  const AudioEffectParams& p = effect.params;
  switch (effect.preset) {
    case AudioEffectPreset::kHighPass:
      return p.frequency > kHighPassInactiveAtOrBelow;
    case AudioEffectPreset::kLowPass:
      return p.frequency < kLowPassInactiveAtOrAbove;
    case AudioEffectPreset::kEq:
      return audible(p.low) || audible(p.mid) || audible(p.high);
    case AudioEffectPreset::kGain:
      return audible(p.gain_db);
    case AudioEffectPreset::kReverb:
      return p.wet > kInactiveMagnitude;
    case AudioEffectPreset::kNone:
      return false;
  }
  return false;
}

// Requires min <= max; std::clamp has undefined behaviour otherwise.
double clampFloat(double value, double min, double max) { return std::clamp(value, min, max); }

std::string buildAudioEffectFilterChain(const std::vector<ParsedAudioEffect>& effects) {
  std::vector<std::string> filters;
  // Sorting again here lets callers pass a list that did not come from parseClipAudioEffects.
  for (const ParsedAudioEffect& effect : sortAudioEffects(effects)) {
    if (isAudioEffectActive(effect)) appendEffectFilters(effect, filters);
  }
  return fmt::format("{}", fmt::join(filters, ","));
}

}  // namespace dr
