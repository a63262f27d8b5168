// A list of text stored in a database text-array column (PostgreSQL text[]), written as the
// array literal {"a","b"} and read back from that literal or from a JSON array of strings.
//
// Failure: Scan of a value that is neither null, bytes nor text fails with "invalid type for
// StringArray"; input that is no literal is decoded as JSON and a decoding error is returned.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/column_value.h"
#include "base/error.h"

namespace dr {

struct StringArray {
  std::vector<std::string> items;

  // The text-array literal: "{}" when empty, else every element double-quoted with
  // backslashes before backslashes and double quotes. Text, not bytes; never fails.
  [[nodiscard]] std::expected<ColumnValue, Error> Value() const;
  // Null gives an empty list; "{...}" is read as a literal; anything else as JSON.
  [[nodiscard]] Status Scan(const ColumnValue& value);
  // JSON null gives an empty list; otherwise a JSON array of strings replaces the list.
  [[nodiscard]] Status UnmarshalJSON(std::string_view json_text);

  friend bool operator==(const StringArray&, const StringArray&) = default;
};

// The elements of a literal's inner text (between the braces), split at commas outside quotes;
// quotes are dropped and a backslash keeps the next character. Nothing is trimmed.
std::vector<std::string> splitPostgreSQLArray(std::string_view inner);

// The elements of a stored text array as the database itself holds them: what Scan reads,
// except that an element written as a bare NULL (any case, no quotes or backslashes, blanks
// around it allowed) is nullopt, PostgreSQL's null element, where Scan keeps its text. Fails
// as Scan does.
[[nodiscard]] std::expected<std::vector<std::optional<std::string>>, Error> ScanArrayElements(
    const ColumnValue& value);

}  // namespace dr
