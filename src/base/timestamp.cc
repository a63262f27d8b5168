#include "base/timestamp.h"

namespace dr {

std::expected<Timestamp, Error> ParseRFC3339(std::string_view text) {
  return Failf("parsing time {} is not implemented yet", text);
}

std::string FormatRFC3339(const Timestamp&) { return "0001-01-01T00:00:00Z"; }

}  // namespace dr
