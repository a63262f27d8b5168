// UTF-8 repair for JSON input: invalid byte sequences become U+FFFD before parsing, the way
// Go's decoder treats them. Never fails.
#pragma once

#include <string>
#include <string_view>

namespace dr::json {

// Whether `text` is valid UTF-8 (one fast pass).
bool IsValidUtf8(std::string_view text);

// `text` with every byte that does not begin a valid UTF-8 sequence replaced by U+FFFD
// (one replacement per offending byte; surrogates and overlong forms are invalid).
std::string ReplaceInvalidUtf8(std::string_view text);

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when there is none.
std::size_t ValidSequenceLength(std::string_view text);

}  // namespace dr::json
