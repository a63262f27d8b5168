// Rewrites "?" placeholders into PostgreSQL's numbered "$1", "$2", ... form.
//
// Question marks inside string literals ('...', E'...'), quoted identifiers, dollar-quoted
// bodies and comments are left alone. Every other "?" is a placeholder, so PostgreSQL's jsonb
// "?" operators are not available through the layer (jsonb_exists() says the same).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dr::db {

struct NumberedSql {
  std::string sql;
  int placeholders = 0;
};

NumberedSql NumberPlaceholders(std::string_view sql);

// "(?, ?, ?)" with `count` placeholders, for "id IN " followed by the list and its values as
// arguments; "(NULL)" when `count` is 0, which matches nothing.
std::string PlaceholderList(std::size_t count);

}  // namespace dr::db
