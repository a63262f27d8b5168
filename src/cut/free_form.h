// Readers of the Cut's free-form maps ("text", "transform", "params", the "effects" entries):
// one lookup, and one rule per kind of value, so that every step reads a map the same way.
//
// The map may be absent (nullptr). Nothing fails: a missing or unusable entry gives the
// fallback. The readers differ only in what they accept, as each caller's rules ask:
// mapNumber and mapString are the planner's strict ones, mapFloatValue and mapStringValue the
// grading's looser ones, and NumberOf lets a caller pick the number rule for an entry it has.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace dr {

// Which JSON numbers a reader takes. Integers only appear in maps built in code.
enum class NumberRule {
  kAny,                // any integer or floating value, infinities and NaN included
  kFinite,             // any integer, a finite floating value
  kFiniteNonNegative,  // an integer >= 0, a finite floating value >= 0
};

// The entry under `key`, or nullptr when the map is absent or has none.
const json::Value* MapEntry(const json::Object* map, std::string_view key);

// The value as a double when it is a number that `rule` accepts, else nullopt (text, even
// numeric text, flags, null, lists and maps included).
std::optional<double> NumberOf(const json::Value& value, NumberRule rule);

// mapNumber: non-negative finite numbers (and non-negative integers built in code), else fallback.
double mapNumber(const json::Object* map, std::string_view key, double fallback);
// mapString: text that is not blank after trimming, returned trimmed; else fallback unchanged.
std::string mapString(const json::Object* map, std::string_view key, std::string_view fallback);

// mapFloatValue: any number (an integer converted to double), not checked for finiteness;
// else fallback.
double mapFloatValue(const json::Object* map, std::string_view key, double fallback);
// mapStringValue: text exactly as written, untrimmed (blank and empty included); else fallback.
std::string mapStringValue(const json::Object* map, std::string_view key,
                           std::string_view fallback);

// The entry under `key` when it is a flag, else nullopt.
std::optional<bool> mapFlag(const json::Object* map, std::string_view key);

// The member `key` of `map` when it is an object, else nullptr (also for a null map).
const json::Object* objectMember(const json::Object* map, std::string_view key);

}  // namespace dr
