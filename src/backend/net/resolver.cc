#include "backend/net/resolver.h"

#include <netdb.h>

#include <algorithm>
#include <memory>

namespace dr::net {

namespace {

struct AddrinfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrinfoList = std::unique_ptr<addrinfo, AddrinfoFree>;

std::vector<IPAddress> collectAddresses(const addrinfo* list) {
  std::vector<IPAddress> addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    std::optional<IPAddress> address = IPAddressFromSockaddr(entry->ai_addr, entry->ai_addrlen);
    if (address && std::ranges::find(addresses, *address) == addresses.end()) {
      addresses.push_back(*address);
    }
  }
  return addresses;
}

int lookup(const std::string& host, int flags, AddrinfoList& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  out.reset(list);
  return rc;
}

}  // namespace

std::optional<std::vector<IPAddress>> resolveNumericHost(std::string_view host) {
  if (host.find('\0') != std::string_view::npos) return std::nullopt;
  AddrinfoList list;
  if (lookup(std::string(host), AI_NUMERICHOST, list) != 0) return std::nullopt;
  return collectAddresses(list.get());
}

std::expected<std::vector<IPAddress>, Error> SystemResolve(std::string_view host) {
  if (std::optional<std::vector<IPAddress>> numeric = resolveNumericHost(host)) return *numeric;
  // The C library would stop reading at an embedded NUL and look up a different name.
  if (host.find('\0') != std::string_view::npos)
    return Failf("lookup {:?}: invalid host name", host);
  AddrinfoList list;
  const std::string name(host);
  const int rc = lookup(name, 0, list);
  if (rc != 0) return Failf("lookup {}: {}", name, gai_strerror(rc));
  return collectAddresses(list.get());
}

}  // namespace dr::net
