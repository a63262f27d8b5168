/*
 * Accepts names by fixed ASCII ranges, whatever the locale, and since an accepted name can't hold
 * a double quote, quoting it needs no escaping.
 */
#include "backend/db/identifiers.h"

#include <fmt/format.h>

namespace dr::db {
namespace {

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool IsIdentifier(std::string_view name) {
  if (name.empty() || !isIdentStart(name.front())) return false;
  for (char c : name) {
    if (!isIdentChar(c)) return false;
  }
  return true;
}

std::expected<std::string, Error> QuoteIdentifier(std::string_view name) {
  if (!IsIdentifier(name)) return Failf("db: {:?} is not a plain identifier", name);
  return fmt::format("\"{}\"", name);
}

// An empty list gives an empty string, not an error, so the insert builder checks for empty lists
// before it calls this.
std::expected<std::string, Error> QuoteIdentifiers(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    auto quoted = QuoteIdentifier(name);
    if (!quoted) return Fail(quoted.error());
    if (!out.empty()) out += ", ";
    out += *quoted;
  }
  return out;
}

}  // namespace dr::db
