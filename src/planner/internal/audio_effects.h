// Audio effects: the five presets a clip's "effects" list can carry (high-pass, low-pass,
// three-band equaliser, gain, reverb), in a fixed processing order, as one filter chain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cut/cut.h"
#include "json/value.h"

namespace dr {

enum class AudioEffectPreset { kNone, kHighPass, kLowPass, kEq, kGain, kReverb };

// The known parameters of an effect; one the entry does not carry reads as 0.
struct AudioEffectParams {
  double frequency = 0;  // highPass, lowPass
  double low = 0;        // eq
  double mid = 0;        // eq
  double high = 0;       // eq
  double gain_db = 0;    // gain ("gainDb")
  double wet = 0;        // reverb
  double room_size = 0;  // reverb ("roomSize")
  friend bool operator==(const AudioEffectParams&, const AudioEffectParams&) = default;
};

struct ParsedAudioEffect {
  AudioEffectPreset preset = AudioEffectPreset::kNone;
  AudioEffectParams params;
  friend bool operator==(const ParsedAudioEffect&, const ParsedAudioEffect&) = default;
};

// Trimmed, without spaces, lower-cased: " Low Pass " -> "lowpass".
std::string normalizePresetName(std::string_view name);

// The preset an effect entry names by params.presetId, else by its display name.
AudioEffectPreset resolveAudioEffectPreset(const json::Object& entry);

// The clip's enabled audio effects with a known preset, in processing order.
std::vector<ParsedAudioEffect> parseClipAudioEffects(const Clip& clip);

// The same entries in processing order (highPass, lowPass, eq, gain, reverb), stable.
std::vector<ParsedAudioEffect> sortAudioEffects(std::vector<ParsedAudioEffect> effects);

// Whether the effect would change the sound (judged before clamping).
bool isAudioEffectActive(const ParsedAudioEffect& effect);

double clampFloat(double value, double min, double max);

// The filters of the active effects joined with ","; "" when none is active.
std::string buildAudioEffectFilterChain(const std::vector<ParsedAudioEffect>& effects);

}  // namespace dr
