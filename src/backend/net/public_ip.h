// Classifies IP addresses as public (reachable on the internet and safe to fetch from) or not:
// loopback, private, link-local, shared, documentation, benchmarking, multicast, reserved and the
// IPv6 translation ranges are not public. Pure functions; nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "backend/net/ip_address.h"

namespace dr::net {

struct IPPrefix {
  IPAddress network;
  std::size_t bits = 0;
};

// The 15 IPv4 and 11 IPv6 non-public prefixes, IPv4 first, in the order they are tested.
// Built on first use from fixed text.
const std::vector<IPPrefix>& nonPublicIPPrefixes();

// True only for a 4- or 16-byte global unicast address outside every non-public range. An IPv6
// address that embeds an IPv4 address, IPv4-mapped (::ffff:a.b.c.d), IPv4-compatible
// (::a.b.c.d) or IPv4-translated (::ffff:0:a.b.c.d), is judged as the IPv4 address it carries.
bool isPublicIP(std::span<const std::uint8_t> ip);
inline bool isPublicIP(const IPAddress& ip) { return isPublicIP(ip.bytes()); }

}  // namespace dr::net
