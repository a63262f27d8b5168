// The columns of a PostgreSQL table as "name type [not null ]default" lines, for tests that a
// migration's own DDL gives the columns of its record-type declaration.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "backend/db/db.h"

namespace dr::migrations::testing {

// Columns for which `skip(name)` is true are left out; an error gives an empty set and is
// reported through `on_error`.
std::set<std::string> PostgresColumnLines(
    const db::Handle& db, const std::string& table,
    const std::function<bool(std::string_view)>& skip,
    const std::function<void(const Error&)>& on_error);

}  // namespace dr::migrations::testing
