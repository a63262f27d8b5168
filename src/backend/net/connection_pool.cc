/*
 * Wraps a libcurl share handle so that requests on several threads can reuse one connection cache.
 */
#include "backend/net/connection_pool.h"

namespace dr::net {

namespace {

// Shared and exclusive access both take the one mutex for that kind of data.
void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<ConnectionPool*>(user)->locks[data].lock();
}

void unlockShared(CURL*, curl_lock_data data, void* user) {
  static_cast<ConnectionPool*>(user)->locks[data].unlock();
}

}  // namespace

// Runs before the members are destroyed, so the mutexes still exist while libcurl cleans up.
ConnectionPool::~ConnectionPool() {
  if (share != nullptr) curl_share_cleanup(share);
}

std::shared_ptr<ConnectionPool> newConnectionPool() {
  auto pool = std::make_shared<ConnectionPool>();
  pool->share = curl_share_init();
  if (pool->share == nullptr) return nullptr;
  // libcurl keeps the pool's raw address for the lock callbacks. On failure the returning
  // pointer's owner frees the share.
  if (curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, lockShared) != CURLSHE_OK ||
      curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, unlockShared) != CURLSHE_OK ||
      curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get()) != CURLSHE_OK ||
      curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
    return nullptr;
  }
  return pool;
}

}  // namespace dr::net
