// Small ASCII text helpers shared across modules.
#pragma once

#include <string>
#include <string_view>

namespace dr {

// The ASCII white space that every trim in the project removes: space, \t, \n, \v, \f, \r.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// `s` without leading and trailing ASCII white space.
std::string_view TrimSpace(std::string_view s);

// True when `s` is empty or holds only ASCII white space.
bool IsBlank(std::string_view s);

// `c` with A-Z mapped to a-z; every other byte unchanged, whatever the locale.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `s` with A-Z mapped to a-z; every other byte (UTF-8 included) unchanged, whatever the locale.
std::string AsciiLower(std::string_view s);

// The longest prefix of `s` that holds at most `max_chars` UTF-8 characters, so that a cut never
// splits a character. Characters are counted the way PostgreSQL measures a varchar: each byte
// that is not a continuation byte (10xxxxxx) begins one.
std::string_view Utf8Prefix(std::string_view s, std::size_t max_chars);

// `s` in double quotes on one line: quotes and backslashes escaped, \n \t \r as such, other
// control bytes as \xNN.
std::string QuoteText(std::string_view s);

// `s` as it is when it holds no control byte (below 0x20, or 0x7f), else QuoteText(s): for
// outside text inside a one-line message.
std::string OneLineText(std::string_view s);

}  // namespace dr
