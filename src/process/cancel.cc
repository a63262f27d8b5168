#include "process/cancel.h"

#include <atomic>
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace dr {

struct CancelToken::State {
  std::atomic<bool> cancelled{false};
  int read_fd = -1;
  int write_fd = -1;

  ~State() {
    if (read_fd >= 0) ::close(read_fd);
    if (write_fd >= 0) ::close(write_fd);
  }
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    state_->read_fd = fds[0];
    state_->write_fd = fds[1];
  }
}

CancelToken::CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

CancelToken CancelToken::Background() { return CancelToken(std::make_shared<State>()); }

void CancelToken::Cancel() const noexcept {
  if (state_->cancelled.exchange(true)) return;
  if (state_->write_fd >= 0) {
    const char byte = 1;
    ssize_t n;
    do {
      n = ::write(state_->write_fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
  }
}

bool CancelToken::IsCancelled() const noexcept { return state_->cancelled.load(); }

int CancelToken::WaitFd() const noexcept { return state_->read_fd; }

namespace {

// The one token the signal handler may touch. Written before the handlers are installed.
std::atomic<const CancelToken*> g_watched_token{nullptr};

extern "C" void OnInterrupt(int) {
  const int saved_errno = errno;
  if (const CancelToken* token = g_watched_token.load()) token->Cancel();
  errno = saved_errno;
}

}  // namespace

void ArmSignalWatch(const CancelToken& token) {
  // The token is copied to the heap and never freed: a handler may run at any moment, even
  // after the caller's copy is gone.
  g_watched_token.store(new CancelToken(token));

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void DisarmSignalWatch() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  g_watched_token.store(nullptr);
}

}  // namespace dr
