// The connection check of the outbound client. libcurl asks openSafeSocket to open the socket
// for every address it is about to connect to, so the address judged is the very address that is
// dialled; an address the policy refuses gets no socket and libcurl moves on to the next one.
// The dial record counts what happened, so that a failed transfer can say why it failed.
#pragma once

#include <curl/curl.h>

#include <string_view>

#include "backend/net/destination_policy.h"
#include "base/error.h"

namespace dr::net {

struct DialRecord {
  const AddressPolicy* admit = nullptr;
  int refused = 0;    // addresses the policy refused
  int attempted = 0;  // admitted addresses a socket was opened for
};

// CURLOPT_OPENSOCKETFUNCTION; `user` points to a DialRecord.
curl_socket_t openSafeSocket(void* user, curlsocktype purpose, curl_sockaddr* address);

// The error of a failed transfer: "resolve destination: %w", "dial destination: %w" or
// "destination resolved only to non-public addresses" for the connection phase, else `detail`
// (libcurl's own description).
Error transferError(CURLcode code, const DialRecord& record, std::string_view detail);

}  // namespace dr::net
