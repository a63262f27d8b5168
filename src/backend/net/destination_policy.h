// Which destination addresses the outbound client may use, and how URL validation resolves host
// names. Production code keeps the defaults (public addresses only, the system resolver); tests
// admit chosen loopback addresses and answer names themselves, so no test reaches the network.
#pragma once

#include <functional>

#include "backend/net/ip_address.h"
#include "backend/net/public_ip.h"
#include "backend/net/resolver.h"

namespace dr::net {

using AddressPolicy = std::function<bool(const IPAddress&)>;

struct DestinationPolicy {
  AddressPolicy admit = [](const IPAddress& ip) { return isPublicIP(ip); };
  Resolver resolve = SystemResolve;
};

}  // namespace dr::net
