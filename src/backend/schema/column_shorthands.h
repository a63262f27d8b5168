// Short forms for the columns most record declarations share, so a declaration reads as its
// list of fields: the text id key, reference columns, JSON documents and the creation and
// update times.
#pragma once

#include <string>

#include "backend/schema/record_table.h"

namespace dr::schema::shorthand {

inline Column Text(std::string name, std::string constraints = "") {
  return {std::move(name), Of(Type::kText), std::move(constraints)};
}
inline Column NotNullText(std::string name) { return Text(std::move(name), "NOT NULL"); }
inline Column EmptyText(std::string name) { return Text(std::move(name), "NOT NULL DEFAULT ''"); }
inline Column Short(std::string name, std::string constraints = "") {
  return {std::move(name), Varchar(64), std::move(constraints)};
}
// A state column with its initial value, e.g. State("status", "queued").
inline Column State(std::string name, const std::string& initial) {
  return {std::move(name), Varchar(32), "NOT NULL DEFAULT '" + initial + "'"};
}
inline Column Int(std::string name, std::string constraints = "NOT NULL DEFAULT 0") {
  return {std::move(name), Of(Type::kInteger), std::move(constraints)};
}
inline Column Big(std::string name, std::string constraints = "NOT NULL DEFAULT 0") {
  return {std::move(name), Of(Type::kBigint), std::move(constraints)};
}
inline Column Real(std::string name, std::string constraints = "") {
  return {std::move(name), Of(Type::kDouble), std::move(constraints)};
}
inline Column Flag(std::string name, bool initial = false) {
  return {std::move(name), Of(Type::kBoolean),
          std::string("NOT NULL DEFAULT ") + (initial ? "true" : "false")};
}
// A JSON object (or, with "[]", a list) that is never null.
inline Column Json(std::string name, const std::string& empty = "{}") {
  return {std::move(name), Of(Type::kJson), "NOT NULL DEFAULT '" + empty + "'"};
}
inline Column NullableJson(std::string name) { return {std::move(name), Of(Type::kJson), ""}; }
inline Column Time(std::string name) { return {std::move(name), Of(Type::kTimestamp), ""}; }
// A not-null reference to the parent row, removed with it.
inline Column Parent(std::string name, const std::string& parent_table) {
  return Text(std::move(name), "NOT NULL REFERENCES " + parent_table + "(id) ON DELETE CASCADE");
}
inline Column Id() { return NotNullText("id"); }
inline Column CreatedAt() {
  return {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"};
}
inline Column UpdatedAt() {
  return {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"};
}

inline db::IndexDef Index(std::string name, std::vector<std::string> columns) {
  return {std::move(name), std::move(columns), false, ""};
}
inline db::IndexDef Unique(std::string name, std::vector<std::string> columns,
                           std::string where = "") {
  return {std::move(name), std::move(columns), true, std::move(where)};
}

}  // namespace dr::schema::shorthand
