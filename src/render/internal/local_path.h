// The one test of a job's path text shared by the tool, output and source checks.
#pragma once

#include <algorithm>
#include <string_view>

namespace dr {

// An absolute path without control bytes. A NUL would end the path that a program sees while
// the text after it still passed the checks (an output "/d/a.mkv\0.mp4" is written to
// /d/a.mkv); the other bytes below 0x20 have no place in a path the editor writes.
inline bool isAbsoluteLocalPath(std::string_view path) {
  return path.starts_with('/') &&
         std::ranges::none_of(path, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace dr
