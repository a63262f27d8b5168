/*
 * Decides from the form of a text alone which engine it means; nothing is opened here. The tests
 * run in a fixed order: empty text, keyword string, URL scheme, and what has no scheme is a SQLite
 * path. Both ways of naming a SQLite file end in the same path check.
 */
#include "backend/admin/database_target.h"

#include "base/strings.h"

namespace dr::admin {
namespace {

constexpr std::string_view kSqliteInMemory = ":memory:";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// "keyword=" at the start: the form of a libpq keyword/value string.
bool looksLikeKeywordString(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (isAsciiLetter(text[i]) || isAsciiDigit(text[i]) || text[i] == '_')) {
    ++i;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // At least one keyword character must come before the '='. "dbname = app" matches, while
  // "./a=b.db" stops at the dot with i at 0 and stays a path.
  return i > 0 && i < text.size() && text[i] == '=';
}

// The URL scheme that `text` begins with (letter, then letters, digits, '+', '-', '.', then
// ':'), or empty when it has none.
std::string_view schemeOf(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text[0])) return {};
  std::size_t i = 1;
  while (i < text.size() && (isAsciiLetter(text[i]) || isAsciiDigit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  // The colon must follow the scheme directly: "backups/2024-01-01T10:00.db" stops at the slash,
  // so its later colon does not count.
  return i < text.size() && text[i] == ':' ? text.substr(0, i) : std::string_view();
}

[[nodiscard]] std::expected<DatabaseTarget, Error> sqlitePath(std::string_view path) {
  path = TrimSpace(path);
  if (path.empty()) return Failf("empty SQLite path: give sqlite:PATH");
  if (path == kSqliteInMemory) {
    return Failf("SQLite's in-memory database ({}) keeps nothing: give a file path",
                 kSqliteInMemory);
  }
  return DatabaseTarget{db::Engine::kSqlite, std::string(path)};
}

}  // namespace

std::expected<DatabaseTarget, Error> ParseDatabaseTarget(std::string_view text) {
  text = TrimSpace(text);
  if (text.empty()) return DatabaseTarget{db::Engine::kSqlite, std::string(kDefaultDatabase)};
  // Must come before the path fallback: "host=db" has no scheme and would otherwise become a file
  // name.
  if (looksLikeKeywordString(text)) return DatabaseTarget{db::Engine::kPostgres, std::string(text)};
  const std::string_view scheme = schemeOf(text);
  if (scheme.empty()) return sqlitePath(text);
  const std::string lower = AsciiLower(scheme);
  const std::string_view rest = text.substr(scheme.size() + 1);
  // The rest is not searched for a scheme again, so "sqlite:a:b.db" gives the path "a:b.db".
  if (lower == "sqlite") return sqlitePath(rest);
  if (lower != "postgres" && lower != "postgresql") {
    return Failf("unsupported database URL scheme {}", QuoteText(scheme));
  }
  if (!rest.starts_with("//")) {
    return Failf("a PostgreSQL URL begins with postgres:// or postgresql://");
  }
  // Only the scheme is lowered; the rest keeps its case, since passwords and database names may
  // depend on it.
  return DatabaseTarget{db::Engine::kPostgres, lower + ":" + std::string(rest)};
}

}  // namespace dr::admin
