#include "backend/net/safe_dial.h"

#include <sys/socket.h>

#include <optional>
#include <string>

#include "backend/net/ip_address.h"

namespace dr::net {

curl_socket_t openSafeSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* record = static_cast<DialRecord*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN || address == nullptr) return CURL_SOCKET_BAD;
  const std::optional<IPAddress> ip = IPAddressFromSockaddr(&address->addr, address->addrlen);
  if (!ip || record->admit == nullptr || !(*record->admit)(*ip)) {
    ++record->refused;
    return CURL_SOCKET_BAD;
  }
  ++record->attempted;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

Error transferError(CURLcode code, const DialRecord& record, std::string_view detail) {
  if (code == CURLE_COULDNT_RESOLVE_HOST) return Errorf("resolve destination: {}", detail);
  if (code == CURLE_COULDNT_CONNECT && record.attempted == 0 && record.refused > 0) {
    return MakeError("destination resolved only to non-public addresses");
  }
  if (code == CURLE_COULDNT_CONNECT) return Errorf("dial destination: {}", detail);
  return MakeError(std::string(detail));
}

}  // namespace dr::net
