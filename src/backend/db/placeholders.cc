/*
 * Copies a statement from left to right and replaces each bare "?" with the next number. At each
 * position the main loop finds the end of the token that starts there, using the skip helpers for
 * quotes and comments, and copies the whole stretch unchanged. A run that is never closed reaches
 * to the end of the text, so nothing after its start is numbered.
 */
#include "backend/db/placeholders.h"

#include <fmt/format.h>

namespace dr::db {
namespace {

// PostgreSQL allows "$" and non-ASCII letters in names. The cast is needed because char may be
// signed, which would make those bytes negative.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of a quoted run that starts at `start` (on the opening quote); a doubled quote stays
// inside, and with `backslashes` a backslash escapes the next character.
std::size_t skipQuoted(std::string_view sql, std::size_t start, char quote, bool backslashes) {
  std::size_t i = start + 1;
  while (i < sql.size()) {
    if (backslashes && sql[i] == '\\') {
      // This may step past the end after a final backslash; the loop then stops and the size is
      // returned.
      i += 2;
      continue;
    }
    if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

// The end of a block comment starting at `start`; PostgreSQL nests them.
std::size_t skipBlockComment(std::string_view sql, std::size_t start) {
  int depth = 0;
  std::size_t i = start;
  while (i + 1 < sql.size()) {
    if (sql[i] == '/' && sql[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (sql[i] == '*' && sql[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return sql.size();
}

// The dollar-quote tag ("$$" or "$name$") starting at `start`, or empty when there is none.
std::string_view dollarTag(std::string_view sql, std::size_t start) {
  std::size_t i = start + 1;
  // A digit after the dollar means a parameter such as "$1", not a tag.
  if (i < sql.size() && sql[i] >= '0' && sql[i] <= '9') return {};
  while (i < sql.size() && sql[i] != '$') {
    if (!isWordChar(sql[i])) return {};
    ++i;
  }
  if (i >= sql.size()) return {};
  return sql.substr(start, i - start + 1);
}

}  // namespace

NumberedSql NumberPlaceholders(std::string_view sql) {
  NumberedSql out;
  out.sql.reserve(sql.size() + 16);
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    // In "a$b" the dollar belongs to the name, so it must not open a dollar quote.
    const bool afterWord = i > 0 && isWordChar(sql[i - 1]);
    std::size_t end = i + 1;
    if (c == '\'') {
      // The E must stand alone to turn on backslash escapes: in LIKE'...' it ends a longer word,
      // so the string is an ordinary one.
      const bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                           !(i > 1 && isWordChar(sql[i - 2]));
      end = skipQuoted(sql, i, '\'', escapes);
    } else if (c == '"') {
      end = skipQuoted(sql, i, '"', false);
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      end = sql.find('\n', i);
      if (end == std::string_view::npos) end = sql.size();
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      end = skipBlockComment(sql, i);
    } else if (c == '$' && !afterWord) {
      const std::string_view tag = dollarTag(sql, i);
      if (!tag.empty()) {
        // The search starts behind the opening tag, which would otherwise match itself.
        const std::size_t close = sql.find(tag, i + tag.size());
        end = close == std::string_view::npos ? sql.size() : close + tag.size();
      }
    } else if (c == '?') {
      out.sql += fmt::format("${}", ++out.placeholders);
      ++i;
      continue;
    }
    out.sql.append(sql.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string PlaceholderList(std::size_t count) {
  // PostgreSQL rejects an empty "IN ()", while a comparison with NULL is valid and never true.
  if (count == 0) return "(NULL)";
  std::string list = "(?";
  for (std::size_t i = 1; i < count; ++i) list += ", ?";
  return list + ")";
}

}  // namespace dr::db
