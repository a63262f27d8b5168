// IP addresses as raw bytes: 4 for IPv4, 16 for IPv6. Parsing and printing of literal addresses,
// and conversion from the socket addresses that the operating system and libcurl hand over.
// Every conversion that cannot produce an address returns nullopt.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dr::net {

struct IPAddress {
  std::array<std::uint8_t, 16> storage{};
  std::size_t size = 0;  // 4 or 16

  std::span<const std::uint8_t> bytes() const { return {storage.data(), size}; }
  friend bool operator==(const IPAddress& a, const IPAddress& b) {
    return a.size == b.size && std::ranges::equal(a.bytes(), b.bytes());
  }
};

// A dotted-quad IPv4 or a standard IPv6 literal (no brackets, no zone).
std::optional<IPAddress> ParseIPAddress(std::string_view text);

// The address of an AF_INET or AF_INET6 socket address; the IPv6 zone is dropped.
std::optional<IPAddress> IPAddressFromSockaddr(const sockaddr* address, socklen_t length);

// Canonical text form ("127.0.0.1", "2001:db8::1").
std::string FormatIPAddress(const IPAddress& address);

}  // namespace dr::net
