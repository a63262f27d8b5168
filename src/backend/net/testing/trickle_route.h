// Test helper: a route whose body arrives one byte at a time, slowly, for tests that stop a
// transfer midway. It records how far its response got and how it ended, so that a test can
// tell a client that hung up from one that read on to the end. Waits are bounded by the
// caller's timeout; the whole body takes `size` times `interval`, which bounds the route too.
#pragma once

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace dr::net::testing {

class TrickleRoute {
 public:
  enum class Ending { kSent, kHungUp };

  // `size` bytes of "video/mp4" with a declared length, one every `interval`.
  TrickleRoute(std::size_t size, std::chrono::milliseconds interval)
      : size_(size), interval_(interval) {}

  TrickleRoute(const TrickleRoute&) = delete;
  TrickleRoute& operator=(const TrickleRoute&) = delete;

  void Serve(httplib::Server& server, const std::string& path) {
    server.Get(path, [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          size_, "video/mp4", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // A client that hung up makes the next write fail with EPIPE; keep that an error
            // of this server thread instead of a SIGPIPE that ends the test process.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            std::this_thread::sleep_for(interval_);
            if (!sink.write("x", 1)) {
              record(offset, Ending::kHungUp);
              return false;
            }
            record(offset + 1, offset + 1 == size_ ? std::optional(Ending::kSent) : std::nullopt);
            return true;
          });
    });
  }

  // True once the first byte went out, false when `timeout` passed first.
  bool WaitStarted(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return sent_ > 0 || ending_; });
  }

  // How the response ended, or nullopt when it is still going after `timeout`.
  std::optional<Ending> WaitEnded(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return ending_.has_value(); });
    return ending_;
  }

  std::size_t sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  std::size_t size() const { return size_; }

 private:
  void record(std::size_t sent, std::optional<Ending> ending) {
    std::lock_guard lock(mu_);
    sent_ = sent;
    if (ending) ending_ = ending;
    cv_.notify_all();
  }

  const std::size_t size_;
  const std::chrono::milliseconds interval_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::size_t sent_ = 0;
  std::optional<Ending> ending_;
};

inline void PrintTo(TrickleRoute::Ending ending, std::ostream* out) {
  *out << (ending == TrickleRoute::Ending::kSent ? "sent whole" : "hung up by the client");
}

}  // namespace dr::net::testing
