// Validation of URLs that users and outside services supply before anything is fetched from
// them: http or https only, no user information, a host on the allowed list (when one is given)
// and every address the host resolves to public. Every failure is the single error ErrUnsafeURL;
// the reason is deliberately not reported.
#pragma once

#include <boost/url/url.hpp>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "backend/net/destination_policy.h"
#include "base/error.h"

namespace dr::net {

inline const Error ErrUnsafeURL{"unsafe url", "unsafe_url"};

// The parsed URL, or ErrUnsafeURL. `policy` decides which resolved addresses are acceptable.
[[nodiscard]] std::expected<boost::urls::url, Error> ValidateExternalURL(
    std::string_view rawURL, std::span<const std::string> allowed,
    const DestinationPolicy& policy = {});

}  // namespace dr::net
