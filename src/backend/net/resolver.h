// Host name resolution for URL validation. The resolver is a parameter of the callers so that
// tests can answer names themselves; the system resolver answers IP literals (including the
// legacy numeric IPv4 forms such as "2130706433") without any lookup, and other names through
// getaddrinfo. A failed lookup is an error; an empty answer is not.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/net/ip_address.h"
#include "base/error.h"

namespace dr::net {

using Resolver = std::function<std::expected<std::vector<IPAddress>, Error>(std::string_view host)>;

// The addresses of a numeric host, as the C library reads numbers; nullopt for a name.
std::optional<std::vector<IPAddress>> resolveNumericHost(std::string_view host);

// Numeric hosts directly, every other name through getaddrinfo. Fails with "lookup %s: %s".
[[nodiscard]] std::expected<std::vector<IPAddress>, Error> SystemResolve(std::string_view host);

}  // namespace dr::net
