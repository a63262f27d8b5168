#include "backend/db/insert.h"

#include <fmt/format.h>

namespace dr::db {
namespace {

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// The names, each quoted, joined with ", ".
std::expected<std::string, Error> quotedList(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    auto quoted = QuoteIdentifier(name);
    if (!quoted) return Fail(quoted.error());
    if (!out.empty()) out += ", ";
    out += *quoted;
  }
  return out;
}

std::expected<std::string, Error> conflictClause(const OnConflict& rule) {
  if (rule.columns.empty() && !rule.update.empty()) {
    return Failf("db: insert: an update on conflict needs the conflict columns");
  }
  std::string clause = " ON CONFLICT";
  if (!rule.columns.empty()) {
    auto target = quotedList(rule.columns);
    if (!target) return Fail(target.error());
    clause += " (" + *target + ")";
  }
  if (rule.update.empty()) return clause + " DO NOTHING";
  clause += " DO UPDATE SET ";
  for (std::size_t i = 0; i < rule.update.size(); ++i) {
    auto column = QuoteIdentifier(rule.update[i]);
    if (!column) return Fail(column.error());
    if (i > 0) clause += ", ";
    clause += *column + " = excluded." + *column;
  }
  return clause;
}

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

std::expected<std::string, Error> BuildInsertSql(const InsertStatement& insert) {
  if (insert.columns.empty() || insert.columns.size() != insert.values.size()) {
    return Failf("db: insert into {}: {} columns, {} values", insert.table, insert.columns.size(),
                 insert.values.size());
  }
  auto table = QuoteIdentifier(insert.table);
  if (!table) return Fail(table.error());
  auto columns = quotedList(insert.columns);
  if (!columns) return Fail(columns.error());
  std::string placeholders;
  for (std::size_t i = 0; i < insert.values.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
  std::string sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", *table, *columns, placeholders);
  if (insert.on_conflict) {
    auto clause = conflictClause(*insert.on_conflict);
    if (!clause) return Fail(clause.error());
    sql += *clause;
  }
  return sql;
}

}  // namespace dr::db
