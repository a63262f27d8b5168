#include "backend/admin/database_target.h"

#include <cctype>

#include "base/strings.h"

namespace dr::admin {
namespace {

// "keyword=" at the start: the form of a libpq keyword/value string.
bool looksLikeKeywordString(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
    ++i;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  return i > 0 && i < text.size() && text[i] == '=';
}

}  // namespace

DatabaseTarget ParseDatabaseTarget(std::string_view text) {
  text = TrimSpace(text);
  if (text.empty()) return {db::Engine::kSqlite, std::string(kDefaultDatabase)};
  if (text.starts_with("postgres://") || text.starts_with("postgresql://") ||
      looksLikeKeywordString(text)) {
    return {db::Engine::kPostgres, std::string(text)};
  }
  if (text.starts_with("sqlite:")) text.remove_prefix(std::string_view("sqlite:").size());
  return {db::Engine::kSqlite, std::string(text)};
}

}  // namespace dr::admin
