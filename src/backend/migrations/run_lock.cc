#include "backend/migrations/internal/run_lock.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "backend/migrations/runner.h"

namespace dr::migrations::internal {
namespace {

// The advisory lock key of migration runs ("drmigr" in ASCII). Advisory locks belong to one
// database, so runs on other databases of the same server do not wait for each other.
constexpr std::int64_t kLockKey = 0x6472'6d69'6772;
constexpr auto kPollInterval = std::chrono::milliseconds(100);

[[nodiscard]] std::expected<bool, Error> tryLock(const db::Handle& db) {
  auto rows = db.Query(fmt::format("SELECT pg_try_advisory_lock({}) AS locked", kLockKey));
  if (!rows) return Fail(rows.error());
  return rows->Flag(0, "locked").value_or(false);
}

}  // namespace

bool IsSqliteBusy(const Error& error) {
  return error.message.find("database is locked") != std::string::npos;
}

RunLock::RunLock(std::optional<db::Handle> held) : held_(std::move(held)) {}

RunLock::RunLock(RunLock&& other) noexcept : held_(std::move(other.held_)) { other.held_.reset(); }

RunLock::~RunLock() {
  if (!held_) return;
  (void)held_->Query(fmt::format("SELECT pg_advisory_unlock({})", kLockKey));
}

[[nodiscard]] std::expected<RunLock, Error> RunLock::Acquire(const db::Handle& db,
                                                             std::chrono::milliseconds timeout) {
  if (db.IsSqlite()) {
    db.SetBusyTimeout(timeout);
    return RunLock(std::nullopt);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto locked = tryLock(db);
    if (!locked) return Fail(locked.error());
    // The unlock must run even when the caller's token has been cancelled.
    if (*locked) return RunLock(db.WithCancel(CancelToken::Background()));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Fail(MakeError(std::string(kLockHeld)));
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
  }
}

}  // namespace dr::migrations::internal
