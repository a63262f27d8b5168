// Colour grading: the master grading of a Cut, a clip's "color" effect that overrides it, and
// the FFmpeg chain (eq, colorbalance, vibrance) that applies the result to a clip's picture.
#pragma once

#include <string>
#include <vector>

#include "cut/cut.h"

namespace dr {

// The six settings in filter units.
struct ColorGradingUniforms {
  double brightness = 0;  // brightness / 100
  double contrast = 1;    // contrast / 100 + 1
  double saturation = 1;  // saturation / 100 + 1
  double temp_value = 0;  // temperature / 100
  double tint_value = 0;  // tint / 100
  double vibrance = 0;    // vibrance / 100 * 0.5
  friend bool operator==(const ColorGradingUniforms&, const ColorGradingUniforms&) = default;
};

// The grading for `clip`: the first enabled "color" effect with a params map, laid over
// `master` key by key; `master` itself when the clip has no such effect.
ColorGradingSettings ResolveEffectiveColorGrading(const ColorGradingSettings& master,
                                                  const Clip& clip);

// True when any of the six settings is not zero.
bool IsColorGradingActive(const ColorGradingSettings& settings);

ColorGradingUniforms ToColorGradingUniforms(const ColorGradingSettings& settings);

// Appends the grading chains reading `inputLabel` to `filters` and returns the label of the
// graded picture; returns `inputLabel` and appends nothing when grading is inactive. New
// labels are "<inputLabel>_colored_<suffix>", "_balanced_" and "_vibrant_".
std::string AppendColorGradingFilters(std::vector<std::string>& filters,
                                      const std::string& inputLabel,
                                      const ColorGradingSettings& settings,
                                      const std::string& suffix);

// Short text for the debug log, such as "b=13,ti=-3"; "neutral" when inactive.
std::string ColorGradingDebugString(const ColorGradingSettings& settings);

}  // namespace dr
