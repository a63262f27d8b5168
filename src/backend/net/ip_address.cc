#include "backend/net/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace dr::net {

namespace {

IPAddress fromRaw(const void* raw, std::size_t size) {
  IPAddress address;
  std::memcpy(address.storage.data(), raw, size);
  address.size = size;
  return address;
}

}  // namespace

std::optional<IPAddress> ParseIPAddress(std::string_view text) {
  const std::string terminated(text);
  in_addr v4{};
  if (inet_pton(AF_INET, terminated.c_str(), &v4) == 1) return fromRaw(&v4, sizeof v4);
  in6_addr v6{};
  if (inet_pton(AF_INET6, terminated.c_str(), &v6) == 1) return fromRaw(&v6, sizeof v6);
  return std::nullopt;
}

std::optional<IPAddress> IPAddressFromSockaddr(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    return fromRaw(&v4.sin_addr, sizeof v4.sin_addr);
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    return fromRaw(&v6.sin6_addr, sizeof v6.sin6_addr);
  }
  return std::nullopt;
}

std::string FormatIPAddress(const IPAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const int family = address.size == 4 ? AF_INET : AF_INET6;
  if (address.size != 4 && address.size != 16) return {};
  if (inet_ntop(family, address.storage.data(), text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace dr::net
