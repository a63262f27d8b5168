// Outline and drop shadow of drawn text, from a text clip's style map.
//
// drawtext cannot blur, so only a shadow with blur 0 is drawn; sizes are document pixels
// multiplied by the layout scale.
#pragma once

#include <string>
#include <vector>

#include "json/value.h"

namespace dr {

struct TextShadowStyle {
  bool enabled = false;
  std::string color;
  double blur = 0;
  double x = 0;
  double y = 0;
  friend bool operator==(const TextShadowStyle&, const TextShadowStyle&) = default;
};

// The style's "shadow" object with its defaults filled; disabled when it is not an object.
TextShadowStyle parseTextShadowStyle(const json::Object* style);

// "borderw"/"bordercolor" for a positive "strokeWidth", then "shadowx"/"shadowy"/"shadowcolor"
// for an enabled shadow without blur.
std::vector<std::string> buildDrawTextShadowAndStrokeOptions(const json::Object* style,
                                                             double layoutScale);

}  // namespace dr
