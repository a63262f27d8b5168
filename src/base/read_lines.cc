/*
 * Splits a descriptor's input into lines, carrying an unfinished tail over to the next read.
 */
#include "base/read_lines.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace dr {

void ReadLines(int fd, const std::function<void(std::string_view line)>& line) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t at = 0;
    for (std::size_t nl; (nl = pending.find('\n', at)) != std::string::npos; at = nl + 1) {
      // The view points into `pending`, which changes after the loop, so a callback must copy what
      // it keeps.
      line(std::string_view(pending.data() + at, nl - at));
    }
    pending.erase(0, at);
  }
}

}  // namespace dr
