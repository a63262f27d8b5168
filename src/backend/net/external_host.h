// Host names as the outbound client compares them, and the optional list of allowed host
// suffixes: an empty list allows every host; an entry allows itself and its subdomains only.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dr::net {

// Trims surrounding white space, lower-cases and removes one trailing ".".
std::string normalizeExternalHostname(std::string_view host);

// True when `allowed` is empty, or the normalised host equals a normalised entry or ends with
// "." followed by it. Entries that normalise to "" are ignored.
bool externalHostAllowed(std::string_view host, std::span<const std::string> allowed);

}  // namespace dr::net
