/*
 * Reads single entries out of free-form JSON maps without ever failing. The keyed readers go
 * through MapEntry, which folds an absent map and a missing key into one null pointer, and then
 * test the kind of the value. The two numeric ones leave that test to NumberOf and differ only in
 * the rule they pass.
 */
#include "cut/free_form.h"

#include <cmath>
#include <cstdint>

#include "base/strings.h"

namespace dr {
namespace {

const std::string* textEntry(const json::Object* map, std::string_view key) {
  const json::Value* v = MapEntry(map, key);
  return v == nullptr ? nullptr : v->as_string();
}

}  // namespace

const json::Value* MapEntry(const json::Object* map, std::string_view key) {
  return map == nullptr ? nullptr : map->Find(key);
}

// Integers need only the sign check, being finite by nature; those beyond 2^53 in magnitude may be
// rounded by the conversion.
std::optional<double> NumberOf(const json::Value& value, NumberRule rule) {
  const bool non_negative = rule == NumberRule::kFiniteNonNegative;
  if (const std::int64_t* i = value.as_int()) {
    if (non_negative && *i < 0) return std::nullopt;
    return static_cast<double>(*i);
  }
  const double* d = value.as_double();
  if (d == nullptr) return std::nullopt;
  // This must come before the sign check: NaN < 0 is false, so NaN would otherwise pass as
  // non-negative.
  if (rule != NumberRule::kAny && !std::isfinite(*d)) return std::nullopt;
  if (non_negative && *d < 0) return std::nullopt;
  return *d;
}

double mapNumber(const json::Object* map, std::string_view key, double fallback) {
  const json::Value* v = MapEntry(map, key);
  if (v == nullptr) return fallback;
  // The fallback is not held to the rule, so a caller may pass a negative one as a marker.
  return NumberOf(*v, NumberRule::kFiniteNonNegative).value_or(fallback);
}

std::string mapString(const json::Object* map, std::string_view key, std::string_view fallback) {
  const std::string* text = textEntry(map, key);
  const std::string_view trimmed = text == nullptr ? std::string_view() : TrimSpace(*text);
  if (trimmed.empty()) return std::string(fallback);
  // The trimmed view points into the map's own text, so the result is copied out.
  return std::string(trimmed);
}

double mapFloatValue(const json::Object* map, std::string_view key, double fallback) {
  const json::Value* v = MapEntry(map, key);
  if (v == nullptr) return fallback;
  return NumberOf(*v, NumberRule::kAny).value_or(fallback);
}

std::string mapStringValue(const json::Object* map, std::string_view key,
                           std::string_view fallback) {
  const std::string* text = textEntry(map, key);
  return text == nullptr ? std::string(fallback) : *text;
}

std::optional<bool> mapFlag(const json::Object* map, std::string_view key) {
  const json::Value* v = MapEntry(map, key);
  const bool* flag = v == nullptr ? nullptr : v->as_bool();
  // Keeps a stored false apart from a missing or non-flag entry.
  return flag == nullptr ? std::nullopt : std::optional<bool>(*flag);
}

const json::Object* objectMember(const json::Object* map, std::string_view key) {
  const json::Value* v = MapEntry(map, key);
  return v == nullptr ? nullptr : v->as_object();
}

}  // namespace dr
