/*
 * Translates a clip's fade-in and fade-out into FFmpeg afade filters, mapping a curve name and a
 * bend to one of FFmpeg's curve shapes. Times count from the clip's own start, so the chain has to
 * run before the clip is delayed to its place on the timeline.
 */
#include "planner/internal/audio_fades.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace dr {
namespace {

// Bends below 0 mean the middle shape, above 1 the steepest.
double normalizedBend(double bend) {
  if (bend < 0) return 0.5;
  if (bend > 1) return 1;
  return bend;
}

}  // namespace

// Names match exactly; other names, "SCurve" included, are treated as linear and bent by the last
// three returns.
std::string_view fadeCurveToFFmpeg(std::string_view curve, double bend) {
  const double b = normalizedBend(bend);
  if (curve == "sCurve") return b < 0.5 ? "qsin" : "hsin";
  if (curve == "exponential") return b < 0.65 ? "par" : "exp";
  if (curve == "logarithmic") return b > 0.35 ? "ipar" : "log";
  if (b <= 0.35) return "cub";
  if (b >= 0.65) return "qua";
  return "tri";
}

std::string buildAudioFadeFilterChain(double duration, const ClipAudio* audio) {
  if (audio == nullptr || duration <= 0) return "";
  std::vector<std::string> parts;
  if (audio->fade_in && audio->fade_in->duration > 0) {
    const AudioFade& f = *audio->fade_in;
    parts.push_back(fmt::format("afade=t=in:st=0:d={:.3f}:curve={}", std::min(f.duration, duration),
                                fadeCurveToFFmpeg(f.curve, f.bend)));
  }
  if (audio->fade_out && audio->fade_out->duration > 0) {
    const AudioFade& f = *audio->fade_out;
    // Capping keeps the fade inside the clip: 6 seconds on a 4-second clip become a 4-second fade
    // starting at 0.
    const double d = std::min(f.duration, duration);
    parts.push_back(fmt::format("afade=t=out:st={:.3f}:d={:.3f}:curve={}",
                                std::max(0.0, duration - d), d,
                                fadeCurveToFFmpeg(f.curve, f.bend)));
  }
  return fmt::format("{}", fmt::join(parts, ","));
}

}  // namespace dr
