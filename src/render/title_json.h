// The title runner's input: one motion title as one compact JSON object.
//
// Keys in the fixed order Plate, Text, Entrance, Color, Align, Width, Height, Size, X, Y,
// Duration, Opacity, FadeIn, FadeOut; no white space, no trailing line feed; <, > and & escaped.
// Fails with the JSON writer's error when a number is not finite.
#pragma once

#include <expected>
#include <string>

#include "base/error.h"
#include "planner/motion_title.h"

namespace dr {

[[nodiscard]] std::expected<std::string, Error> motionTitleJson(const MotionTitle& title);

}  // namespace dr
