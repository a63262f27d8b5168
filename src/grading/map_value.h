// Lenient readers of free-form maps used by colour grading.
//
// Unlike the planner's mapNumber/mapString, the string is returned as written (not trimmed) and
// any integer or floating-point value is accepted as a number, negative ones included.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace dr {

// The text stored under `key`, untrimmed; `fallback` when the map is absent or the entry is not
// text.
std::string mapStringValue(const json::Object* map, std::string_view key,
                           std::string_view fallback);

// The number stored under `key` (an integer converted to double); `fallback` when the map is
// absent or the entry is not a number.
double mapFloatValue(const json::Object* map, std::string_view key, double fallback);

}  // namespace dr
