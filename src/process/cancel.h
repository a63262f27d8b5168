// Cancellation token: a one-way flag shared by the party that cancels (the signal watch, a
// test) and every operation that must stop early (child processes, database statements).
//
// Cancel() is async-signal-safe: it sets an atomic flag and writes one byte to a pipe, so a
// signal handler may call it. Waiters poll WaitFd(), which becomes readable once cancelled and
// stays readable (the byte is never consumed), so a waiting run wakes at once.
#pragma once

#include <memory>

#include "base/error.h"

namespace dr {

// The error of work stopped by its token: a child process cancelled before or while it runs,
// a database statement on a cancelled handle. Ask Is(err, kCancelled).
inline const Error kCancelled{"context canceled", "context.canceled"};

class CancelToken {
 public:
  // A fresh token that is not cancelled.
  CancelToken();

  // A token that can never be cancelled (for callers without a cancellation source).
  static CancelToken Background();

  void Cancel() const noexcept;
  bool IsCancelled() const noexcept;
  // A descriptor that polls readable once the token is cancelled; -1 for Background().
  int WaitFd() const noexcept;

 private:
  struct State;
  explicit CancelToken(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// Routes SIGINT and SIGTERM to `token` for the rest of the process's life (or until
// DisarmSignalWatch). While armed, further signals do nothing more.
void ArmSignalWatch(const CancelToken& token);
// Restores the default dispositions of SIGINT and SIGTERM.
void DisarmSignalWatch();

}  // namespace dr
