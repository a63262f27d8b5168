// The single progress and warning lines that the thumbnail helpers print on standard output.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string>

namespace dr {

// Writes one formatted line and a line feed to standard output in a single write, so lines of
// concurrent refreshes never interleave.
template <typename... Args>
void printThumbnailLine(fmt::format_string<Args...> format, Args&&... args) {
  std::string line = fmt::format(format, std::forward<Args>(args)...);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace dr
