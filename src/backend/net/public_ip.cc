#include "backend/net/public_ip.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dr::net {

namespace {

constexpr std::array<std::string_view, 26> kNonPublicPrefixText = {
    "0.0.0.0/8",     "10.0.0.0/8",      "100.64.0.0/10",  "127.0.0.0/8",    "169.254.0.0/16",
    "172.16.0.0/12", "192.0.0.0/24",    "192.0.2.0/24",   "192.88.99.0/24", "192.168.0.0/16",
    "198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4",    "240.0.0.0/4",
    "::/128",        "::1/128",         "64:ff9b::/96",   "64:ff9b:1::/48", "100::/64",
    "2001::/23",     "2001:db8::/32",   "2002::/16",      "fc00::/7",       "fe80::/10",
    "ff00::/8",
};

// The three IPv6 forms that carry an IPv4 address in their last four bytes: mapped
// (::ffff:a.b.c.d), compatible (::a.b.c.d) and translated (::ffff:0:a.b.c.d). A translator on
// the path delivers the compatible and translated forms to the IPv4 target too.
constexpr std::array<std::uint8_t, 12> kIPv4MappedPrefix = {0, 0, 0, 0, 0,    0,
                                                            0, 0, 0, 0, 0xff, 0xff};
constexpr std::array<std::uint8_t, 12> kIPv4CompatiblePrefix = {};
constexpr std::array<std::uint8_t, 12> kIPv4TranslatedPrefix = {0, 0, 0,    0,    0, 0,
                                                                0, 0, 0xff, 0xff, 0, 0};
constexpr std::array<std::uint8_t, 4> kLimitedBroadcast = {255, 255, 255, 255};

std::optional<IPPrefix> parsePrefix(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<IPAddress> network = ParseIPAddress(text.substr(0, slash));
  std::size_t bits = 0;
  const std::string_view length = text.substr(slash + 1);
  const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), bits);
  if (!network || ec != std::errc() || end != length.data() + length.size() ||
      bits > network->size * 8) {
    return std::nullopt;
  }
  return IPPrefix{*network, bits};
}

std::vector<IPPrefix> buildNonPublicPrefixes() {
  std::vector<IPPrefix> prefixes;
  for (std::string_view text : kNonPublicPrefixText) {
    std::optional<IPPrefix> prefix = parsePrefix(text);
    if (!prefix) {
      // Fixed text: a typo here is a build defect that must not silently open a range.
      std::fprintf(stderr, "invalid built-in network prefix %.*s\n", static_cast<int>(text.size()),
                   text.data());
      std::abort();
    }
    prefixes.push_back(*prefix);
  }
  return prefixes;
}

// The IPv4 address inside an IPv6 address that embeds one, else the address unchanged.
std::span<const std::uint8_t> unmapIPv4(std::span<const std::uint8_t> ip) {
  if (ip.size() != 16) return ip;
  const std::span<const std::uint8_t> head = ip.first(12);
  if (std::ranges::equal(head, kIPv4MappedPrefix) ||
      std::ranges::equal(head, kIPv4CompatiblePrefix) ||
      std::ranges::equal(head, kIPv4TranslatedPrefix)) {
    return ip.last(4);
  }
  return ip;
}

bool isV4(std::span<const std::uint8_t> ip) { return ip.size() == 4; }

bool isLoopback(std::span<const std::uint8_t> ip) {
  if (isV4(ip)) return ip[0] == 127;
  return std::ranges::all_of(ip.first(15), [](std::uint8_t b) { return b == 0; }) && ip[15] == 1;
}

bool isUnspecified(std::span<const std::uint8_t> ip) {
  return std::ranges::all_of(ip, [](std::uint8_t b) { return b == 0; });
}

bool isMulticast(std::span<const std::uint8_t> ip) {
  if (isV4(ip)) return (ip[0] & 0xf0) == 0xe0;
  return ip[0] == 0xff;
}

bool isLinkLocalUnicast(std::span<const std::uint8_t> ip) {
  if (isV4(ip)) return ip[0] == 169 && ip[1] == 254;
  return ip[0] == 0xfe && (ip[1] & 0xc0) == 0x80;
}

bool isLinkLocalMulticast(std::span<const std::uint8_t> ip) {
  if (isV4(ip)) return ip[0] == 224 && ip[1] == 0 && ip[2] == 0;
  return ip[0] == 0xff && (ip[1] & 0x0f) == 0x02;
}

bool isInterfaceLocalMulticast(std::span<const std::uint8_t> ip) {
  return !isV4(ip) && ip[0] == 0xff && (ip[1] & 0x0f) == 0x01;
}

bool isPrivate(std::span<const std::uint8_t> ip) {
  if (isV4(ip)) {
    return ip[0] == 10 || (ip[0] == 172 && (ip[1] & 0xf0) == 16) || (ip[0] == 192 && ip[1] == 168);
  }
  return (ip[0] & 0xfe) == 0xfc;
}

bool isGlobalUnicast(std::span<const std::uint8_t> ip) {
  if (isV4(ip) && std::ranges::equal(ip, kLimitedBroadcast)) return false;
  return !isUnspecified(ip) && !isLoopback(ip) && !isMulticast(ip) && !isLinkLocalUnicast(ip);
}

// True when `ip` lies inside `prefix` (same address family only).
bool prefixContains(const IPPrefix& prefix, std::span<const std::uint8_t> ip) {
  const std::span<const std::uint8_t> network = prefix.network.bytes();
  if (network.size() != ip.size()) return false;
  const std::size_t whole = prefix.bits / 8;
  if (!std::ranges::equal(network.first(whole), ip.first(whole))) return false;
  const std::size_t rest = prefix.bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (network[whole] & mask) == (ip[whole] & mask);
}

}  // namespace

const std::vector<IPPrefix>& nonPublicIPPrefixes() {
  static const std::vector<IPPrefix> prefixes = buildNonPublicPrefixes();
  return prefixes;
}

bool isPublicIP(std::span<const std::uint8_t> ip) {
  if (ip.size() != 4 && ip.size() != 16) return false;
  ip = unmapIPv4(ip);
  for (const IPPrefix& prefix : nonPublicIPPrefixes()) {
    if (prefixContains(prefix, ip)) return false;
  }
  if (isLoopback(ip) || isUnspecified(ip) || isMulticast(ip) || isLinkLocalUnicast(ip) ||
      isLinkLocalMulticast(ip) || isInterfaceLocalMulticast(ip) || isPrivate(ip)) {
    return false;
  }
  return isGlobalUnicast(ip);
}

}  // namespace dr::net
