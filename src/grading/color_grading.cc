/*
 * Turns colour settings into FFmpeg filter text. The settings are resolved from the master and a
 * clip's effects, scaled to filter units, and written as one to three chained filters, each
 * reading the label that the one before it wrote. A single table of keys and member pointers
 * drives the overlay, the activity check and the debug text, so the three agree on which settings
 * exist.
 */
#include "grading/color_grading.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "base/strings.h"
#include "cut/free_form.h"

namespace dr {
namespace {

// Ranges outside which FFmpeg refuses to build colorbalance and vibrance (eq clips on its own).
constexpr double kColorBalanceLimit = 1.0;
constexpr double kVibranceLimit = 2.0;

struct SettingKey {
  std::string_view key;
  double ColorGradingSettings::*member;
};

// The order matters: ColorGradingDebugString pairs these entries with its short names by index, so
// adding or moving one needs the same change there.
constexpr std::array<SettingKey, 6> kSettingKeys = {{
    {"brightness", &ColorGradingSettings::brightness},
    {"contrast", &ColorGradingSettings::contrast},
    {"saturation", &ColorGradingSettings::saturation},
    {"temperature", &ColorGradingSettings::temperature},
    {"tint", &ColorGradingSettings::tint},
    {"vibrance", &ColorGradingSettings::vibrance},
}};

// The params map of a usable colour effect, or nullptr.
const json::Object* colorEffectParams(const json::Object& effect) {
  if (AsciiLower(mapStringValue(&effect, "kind", "")) != "color") return nullptr;
  // An effect without a readable flag counts as enabled; only an explicit false turns it off.
  if (!mapFlag(&effect, "enabled").value_or(true)) return nullptr;
  return objectMember(&effect, "params");
}

ColorGradingSettings overlay(ColorGradingSettings settings, const json::Object& params) {
  for (const SettingKey& s : kSettingKeys) {
    // Presence of the key decides, not the type of its value. A key holding text replaces the
    // master's value with 0, while an absent key keeps it.
    if (params.Find(s.key) != nullptr) settings.*s.member = mapFloatValue(&params, s.key, 0);
  }
  return settings;
}

// Warms (temperature t) and tints (n) shadows, midtones and highlights alike.
std::string colorBalanceFilter(const std::string& from, double t, double n, const std::string& to) {
  const auto limit = [](double v) {
    return std::clamp(v, -kColorBalanceLimit, kColorBalanceLimit);
  };
  const double redTemp = 0.5 * t;
  const double blueTemp = -0.8 * t;
  const double greenTint = -0.6 * n;
  // fma rounds once instead of twice, so replacing it with a plain product and sum could change
  // the last printed decimal. With t = 0.5 and n = 0 the three results are 0.25, -0.1 and -0.4.
  const double rs = limit(std::fma(0.3, n, redTemp));
  const double gs = limit(std::fma(-0.2, t, greenTint));
  const double bs = limit(std::fma(0.3, n, blueTemp));
  return fmt::format(
      "[{}]colorbalance=rs={:.3f}:gs={:.3f}:bs={:.3f}:rm={:.3f}:gm={:.3f}:bm={:.3f}:rh={:.3f}:"
      "gh={:.3f}:bh={:.3f}[{}]",
      from, rs, gs, bs, rs, gs, bs, rs, gs, bs, to);
}

}  // namespace

ColorGradingSettings ResolveEffectiveColorGrading(const ColorGradingSettings& master,
                                                  const Clip& clip) {
  if (!clip.effects) return master;
  for (const json::Object& effect : *clip.effects) {
    // The first usable effect ends the search, even when its params are empty and change nothing.
    if (const json::Object* params = colorEffectParams(effect)) return overlay(master, *params);
  }
  return master;
}

bool IsColorGradingActive(const ColorGradingSettings& settings) {
  return std::any_of(kSettingKeys.begin(), kSettingKeys.end(),
                     [&](const SettingKey& s) { return settings.*s.member != 0; });
}

ColorGradingUniforms ToColorGradingUniforms(const ColorGradingSettings& settings) {
  return ColorGradingUniforms{
      .brightness = settings.brightness / 100,
      .contrast = settings.contrast / 100 + 1,
      .saturation = settings.saturation / 100 + 1,
      .temp_value = settings.temperature / 100,
      .tint_value = settings.tint / 100,
      .vibrance = settings.vibrance / 100 * 0.5,
  };
}

std::string AppendColorGradingFilters(std::vector<std::string>& filters,
                                      const std::string& inputLabel,
                                      const ColorGradingSettings& settings,
                                      const std::string& suffix) {
  if (!IsColorGradingActive(settings)) return inputLabel;
  const ColorGradingUniforms u = ToColorGradingUniforms(settings);

  std::string label = fmt::format("{}_colored_{}", inputLabel, suffix);
  // Once any setting is active, eq is written even if its own values are neutral, so the later
  // filters can count on a "_colored_" label to read.
  filters.push_back(fmt::format("[{}]eq=brightness={:.3f}:contrast={:.3f}:saturation={:.3f}[{}]",
                                inputLabel, u.brightness, u.contrast, u.saturation, label));

  if (u.temp_value != 0 || u.tint_value != 0) {
    // New names are built from inputLabel rather than from the current label, so they do not pile
    // up: "v2_scaled" gives "v2_scaled_balanced_2".
    std::string balanced = fmt::format("{}_balanced_{}", inputLabel, suffix);
    filters.push_back(colorBalanceFilter(label, u.temp_value, u.tint_value, balanced));
    label = std::move(balanced);
  }

  if (u.vibrance != 0) {
    std::string vibrant = fmt::format("{}_vibrant_{}", inputLabel, suffix);
    // A vibrance setting of 900 becomes 900 / 100 * 0.5 = 4.5 and is held at 2.
    filters.push_back(fmt::format("[{}]vibrance=intensity={:.3f}[{}]", label,
                                  std::clamp(u.vibrance, -kVibranceLimit, kVibranceLimit),
                                  vibrant));
    label = std::move(vibrant);
  }
  return label;
}

std::string ColorGradingDebugString(const ColorGradingSettings& settings) {
  static constexpr std::array<std::string_view, 6> kNames = {"b", "c", "s", "t", "ti", "v"};
  std::string out;
  for (std::size_t i = 0; i < kSettingKeys.size(); ++i) {
    const double value = settings.*kSettingKeys[i].member;
    if (value == 0) continue;
    if (!out.empty()) out += ',';
    // Rounding happens after the zero check, so a setting of 0.4 still appears, as "b=0".
    out += fmt::format("{}={:.0f}", kNames[i], value);
  }
  return out.empty() ? "neutral" : out;
}

}  // namespace dr
