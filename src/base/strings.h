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

}  // namespace dr
