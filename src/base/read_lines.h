// Reading a descriptor line by line (a child's progress pipe, say) until its end.
#pragma once

#include <functional>
#include <string_view>

namespace dr {

// Calls `line` with each line read from `fd` (without its line feed) until end of input or a
// read error; EINTR is retried. A last line without a line feed is dropped. Closes nothing.
void ReadLines(int fd, const std::function<void(std::string_view line)>& line);

}  // namespace dr
