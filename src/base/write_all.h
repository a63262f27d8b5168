// Writing a whole buffer to a descriptor, retrying short writes and EINTR. Gives up silently
// on any other error (a closed pipe, a full disk): callers write diagnostics and progress that
// must never stop the program.
#pragma once

#include <string_view>

namespace dr {

void WriteAll(int fd, std::string_view data);

}  // namespace dr
