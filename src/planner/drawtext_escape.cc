#include "planner/drawtext_escape.h"

namespace dr {
namespace {

// Prefixes each of `special` in `s` with a backslash.
std::string backslashEach(std::string_view s, std::string_view special) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (special.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// drawtext's expansion reads "\x" as x and "%{...}" as a function call.
std::string escapeExpansion(std::string_view s) { return backslashEach(s, "\\%"); }

// The option parser reads "\x" as x, quotes with "'" and separates options with ':'.
std::string escapeOptionValue(std::string_view s) { return backslashEach(s, "\\':"); }

// Inside a single-quoted graph value only "'" is special: close, write \', reopen. A NUL byte
// is dropped: the graph travels as one program argument, which would end there.
std::string escapeInsideGraphQuotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (c == '\0') continue;
    if (c == '\'') {
      out += "'\\''";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string escapeDrawText(std::string_view text) {
  return escapeInsideGraphQuotes(escapeOptionValue(escapeExpansion(text)));
}

std::string escapeDrawTextPath(std::string_view path) {
  return escapeInsideGraphQuotes(escapeOptionValue(path));
}

}  // namespace dr
