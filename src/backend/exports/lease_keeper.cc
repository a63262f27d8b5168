/*
 * Renews one job's lease from a background thread until the job is done, the worker stops or the
 * lease is lost. The thread sleeps in waitFor(), which a cancelled token cuts short, and renews
 * after each full interval. The last two outcomes go through end(), which records the reason and
 * then cancels the job's token.
 */
#include "backend/exports/lease_keeper.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace dr::exports {
namespace {

using Clock = std::chrono::steady_clock;

enum class Wake { kTimeout, kStop, kDone };

// Waits up to `timeout` for either token.
Wake waitFor(const CancelToken& stop, const CancelToken& done, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Done is checked before stop, so a finished job is not marked as stopped when both have
    // fired.
    if (done.IsCancelled()) return Wake::kDone;
    if (stop.IsCancelled()) return Wake::kStop;
    // Rounded up, so a remainder below 1 ms does not become a zero timeout and a busy loop.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Wake::kTimeout;
    std::array<pollfd, 2> fds{pollfd{.fd = done.WaitFd(), .events = POLLIN, .revents = 0},
                              pollfd{.fd = stop.WaitFd(), .events = POLLIN, .revents = 0}};
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return Wake::kTimeout;
    }
  }
}

}  // namespace

LeaseKeeper::LeaseKeeper(db::Handle db, Lease lease, std::chrono::milliseconds duration,
                         CancelToken stop, CancelToken job)
    : db_(std::move(db)),
      lease_(std::move(lease)),
      duration_(duration),
      stop_(std::move(stop)),
      job_(std::move(job)) {
  // Started in the body, when all members the thread uses are initialised.
  thread_ = std::thread([this] { run(); });
}

LeaseKeeper::~LeaseKeeper() { Stop(); }

void LeaseKeeper::Stop() {
  done_.Cancel();
  if (thread_.joinable()) thread_.join();
}

void LeaseKeeper::MarkLost() { end(Ending::kLost); }

void LeaseKeeper::end(Ending why) {
  Ending none = Ending::kNone;
  // Only the first reason is kept; a later one finds the value no longer kNone.
  ending_.compare_exchange_strong(none, why);
  job_.Cancel();
}

void LeaseKeeper::run() {
  const auto interval = std::max(duration_ / 3, std::chrono::milliseconds(1));
  Clock::time_point held_until = Clock::now() + duration_;
  for (;;) {
    switch (waitFor(stop_, done_, interval)) {
      case Wake::kDone:
        return;
      case Wake::kStop:
        end(Ending::kStopped);
        return;
      case Wake::kTimeout:
        break;
    }
    // Taken before the request, so a slow renewal cannot make the lease seem to last longer than
    // the database grants.
    const Clock::time_point asked = Clock::now();
    Status renewed = RenewLease(db_, lease_, duration_);
    if (renewed) {
      held_until = asked + duration_;
      continue;
    }
    if (Is(renewed.error(), kLeaseLost) || Clock::now() >= held_until) {
      end(Ending::kLost);
      return;
    }
  }
}

}  // namespace dr::exports
