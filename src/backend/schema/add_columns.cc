#include "backend/schema/add_columns.h"

#include <fmt/format.h>

#include "backend/db/identifiers.h"

namespace dr::schema {
namespace {

constexpr std::string_view kCurrentTimeDefault = "DEFAULT CURRENT_TIMESTAMP";

// `text` without the first occurrence of `part` (and one space before it).
std::string without(std::string text, std::string_view part) {
  auto at = text.find(part);
  if (at == std::string::npos) return text;
  auto from = (at > 0 && text[at - 1] == ' ') ? at - 1 : at;
  text.erase(from, at + part.size() - from);
  return text;
}

bool needsStamping(const db::Handle& db, const Column& column) {
  return db.IsSqlite() && column.constraints.find(kCurrentTimeDefault) != std::string::npos;
}

[[nodiscard]] Status addColumn(const db::Handle& db, const std::string& table,
                               const Column& column) {
  auto name = db::QuoteIdentifier(column.name);
  if (!name) return Fail(name.error());
  std::string constraints = column.constraints;
  const bool stamp = needsStamping(db, column);
  if (stamp)
    constraints = without(without(std::move(constraints), kCurrentTimeDefault), "NOT NULL");
  std::string sql = fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, *name,
                                RenderType(column.type, db.engine()));
  if (!constraints.empty() && constraints != " ") sql += " " + constraints;
  if (auto done = db.Exec(sql); !done) return Fail(done.error());
  if (stamp) {
    auto done = db.Exec(fmt::format("UPDATE {} SET {} = CURRENT_TIMESTAMP", table, *name));
    if (!done) return Fail(done.error());
  }
  return {};
}

}  // namespace

const Column* FindColumn(const RecordTable& table, std::string_view name) {
  for (const auto& column : table.columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

[[nodiscard]] Status AddColumnsFromRecord(const db::Handle& db, const RecordTable& table,
                                          std::initializer_list<std::string_view> names) {
  auto quoted = db::QuoteIdentifier(table.name);
  if (!quoted) return Fail(quoted.error());
  for (std::string_view name : names) {
    const Column* column = FindColumn(table, name);
    if (column == nullptr) return Failf("schema: {} has no column {}", table.name, name);
    auto present = db.HasColumn(table.name, name);
    if (!present) return Fail(present.error());
    if (*present) continue;
    if (Status st = addColumn(db, *quoted, *column); !st) return st;
  }
  return {};
}

}  // namespace dr::schema
