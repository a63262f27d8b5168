// Whether the outbound client may follow a redirect: at most kMaxRedirects are followed, and
// each target must pass ValidateExternalURL with the client's host list and address policy.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "backend/net/destination_policy.h"
#include "base/error.h"

namespace dr::net {

inline constexpr int kMaxRedirects = 10;

// OK to follow `target` after `followed` redirects; else "too many redirects" (checked first,
// before any validation) or "redirect target is not allowed: unsafe url" (kind of ErrUnsafeURL).
[[nodiscard]] Status checkRedirect(std::string_view target, int followed,
                                   std::span<const std::string> allowed,
                                   const DestinationPolicy& policy);

}  // namespace dr::net
