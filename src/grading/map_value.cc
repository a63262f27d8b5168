/*
 * Looks up one key and narrows the result step by step, so that an absent map, a missing key and a
 * value of the wrong type all end in the fallback.
 */
#include "grading/map_value.h"

namespace dr {

std::string mapStringValue(const json::Object* map, std::string_view key,
                           std::string_view fallback) {
  const json::Value* v = map == nullptr ? nullptr : map->Find(key);
  const std::string* s = v == nullptr ? nullptr : v->as_string();
  return s == nullptr ? std::string(fallback) : *s;
}

double mapFloatValue(const json::Object* map, std::string_view key, double fallback) {
  const json::Value* v = map == nullptr ? nullptr : map->Find(key);
  if (v == nullptr) return fallback;
  // Beyond 2^53 this conversion may round.
  if (const std::int64_t* i = v->as_int()) return static_cast<double>(*i);
  if (const double* d = v->as_double()) return *d;
  return fallback;
}

}  // namespace dr
