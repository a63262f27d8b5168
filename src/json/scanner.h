// The JSON scanner: checks the syntax of the first JSON value of a text and finds where it ends.
//
// Nothing after the end of the first value is ever looked at, so a document may be followed
// by anything. Failures are one line each, phrased like Go's encoding/json: "EOF" when the text
// holds no value at all (empty or only white space), "unexpected EOF" when the value is still
// open at the end of the text, and "invalid character 'x' looking for beginning of value" and
// its relatives for malformed JSON.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dr::json {

// Deepest nesting of objects and arrays that a document may have.
inline constexpr std::size_t kMaxDepth = 1024;

// The length of the prefix of `text` that holds its leading white space and first value.
[[nodiscard]] std::expected<std::size_t, Error> FirstValueLength(std::string_view text);

// A byte as JSON syntax messages quote it: 'x', '\n', '\'', '\x01', 'Ã' (for 0xC3).
std::string QuoteChar(unsigned char c);

}  // namespace dr::json
