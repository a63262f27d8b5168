// Table and column names in statements: plain identifiers ([A-Za-z_][A-Za-z0-9_]*) only,
// written in double quotes so that reserved words ("order") work as names. Anything else is
// refused, which keeps data out of statement text.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dr::db {

bool IsIdentifier(std::string_view name);

// `name` in double quotes, or an error when it is not an identifier.
[[nodiscard]] std::expected<std::string, Error> QuoteIdentifier(std::string_view name);

// The names, each quoted, joined with ", "; an error for the first that is not an identifier.
[[nodiscard]] std::expected<std::string, Error> QuoteIdentifiers(
    const std::vector<std::string>& names);

}  // namespace dr::db
