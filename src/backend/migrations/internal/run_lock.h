// The lock that keeps two migration runs on one database apart.
//
// PostgreSQL: a session advisory lock, polled until it is free or the timeout passes (then
// "another migration run holds the lock"), released when the RunLock ends. SQLite: nothing is
// held between statements; the connection's busy timeout becomes the lock timeout, so each
// BEGIN IMMEDIATE waits that long for another writer. On both, the handle's token ends the wait
// at once (kCancelled).
#pragma once

#include <chrono>
#include <expected>
#include <optional>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::internal {

class RunLock {
 public:
  [[nodiscard]] static std::expected<RunLock, Error> Acquire(const db::Handle& db,
                                                             std::chrono::milliseconds timeout);
  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&&) = delete;
  RunLock(const RunLock&) = delete;
  ~RunLock();

 private:
  explicit RunLock(std::optional<db::Handle> held);
  std::optional<db::Handle> held_;  // the PostgreSQL session holding the lock
};

// Whether an error is SQLite's "database is locked" (the busy timeout ran out).
bool IsSqliteBusy(const Error& error);

}  // namespace dr::migrations::internal
