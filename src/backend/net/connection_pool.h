// Connections kept open between the requests of one client: a libcurl share handle for the
// connection cache, locked so that requests on many threads can use it at once. When the share
// handle cannot be created the pool is absent and every request opens its own connections.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

namespace dr::net {

struct ConnectionPool {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ConnectionPool() = default;
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();
};

// A pool, or nullptr when libcurl cannot provide one.
std::shared_ptr<ConnectionPool> newConnectionPool();

}  // namespace dr::net
