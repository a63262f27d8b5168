/*
 * Cuts each write to the room left, yet reports the whole length as accepted.
 */
#include "render/bounded_command_output.h"

#include <algorithm>

namespace dr {

std::size_t BoundedCommandOutput::Write(std::string_view bytes) {
  const std::size_t kept = std::min(remaining, bytes.size());
  buffer.append(bytes.substr(0, kept));
  remaining -= kept;
  return bytes.size();
}

}  // namespace dr
