#include <cmath>

#include "base/strings.h"
#include "cut/cut.h"

namespace dr {

double mapNumber(const json::Object* map, std::string_view key, double fallback) {
  if (map == nullptr) return fallback;
  const json::Value* v = map->Find(key);
  if (v == nullptr) return fallback;
  if (const std::int64_t* i = v->as_int()) return *i >= 0 ? static_cast<double>(*i) : fallback;
  if (const double* d = v->as_double()) return std::isfinite(*d) && *d >= 0 ? *d : fallback;
  return fallback;
}

std::string mapString(const json::Object* map, std::string_view key, std::string_view fallback) {
  if (map == nullptr) return std::string(fallback);
  const json::Value* v = map->Find(key);
  if (v == nullptr) return std::string(fallback);
  const std::string* s = v->as_string();
  if (s == nullptr) return std::string(fallback);
  const std::string_view trimmed = TrimSpace(*s);
  if (trimmed.empty()) return std::string(fallback);
  return std::string(trimmed);
}

}  // namespace dr
