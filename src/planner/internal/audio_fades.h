// Audio fades: a clip's fade-in and fade-out, each with its own length and curve shape.
#pragma once

#include <string>
#include <string_view>

#include "cut/cut.h"

namespace dr {

// The afade curve for an editor curve name and bend (the bend is brought into range first).
std::string_view fadeCurveToFFmpeg(std::string_view curve, double bend);

// The afade chain of a clip lasting `duration` seconds, times relative to its trimmed start;
// "" when there is nothing to fade.
std::string buildAudioFadeFilterChain(double duration, const ClipAudio* audio);

}  // namespace dr
