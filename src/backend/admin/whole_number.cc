/*
 * Builds the check as a closure over the range and its wording; an empty result accepts the text,
 * anything else is the refusal.
 */
#include "backend/admin/whole_number.h"

#include <charconv>

#include "base/strings.h"

namespace dr::admin {

CLI::Validator WholeNumber(std::int64_t min, std::int64_t max, std::string allowed) {
  return CLI::Validator(
      [min, max, allowed](const std::string& text) -> std::string {
        std::int64_t value = 0;
        const char* end = text.data() + text.size();
        // std::from_chars accepts a minus sign, so "-0" is stopped here; overflow shows in `ec`.
        const bool digits =
            !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        const auto [stop, ec] = std::from_chars(text.data(), end, value);
        if (digits && ec == std::errc() && stop == end && value >= min && value <= max) return {};
        return "must be " + allowed + ", not " + QuoteText(text);
      },
      "");
}

}  // namespace dr::admin
