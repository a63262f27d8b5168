// How soon a cancel ends a transfer: Cancel() to the call's return, over many rounds.
#include <curl/curl.h>
#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backend/net/download.h"
#include "backend/net/testing/loopback_server.h"
#include "backend/net/testing/trickle_route.h"
#include "process/cancel.h"

namespace {

using namespace dr;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr int kRounds = 20;
constexpr int kSlowRounds = 10;  // the transfer-info callback on a silent server: ~1 s each
constexpr auto kLongest = std::chrono::seconds(30);

// A route that answers only once released (or after kLongest), and says when it was reached.
class SilentRoute {
 public:
  void Serve(httplib::Server& server, const std::string& path) {
    server.Get(path, [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      reached_ = true;
      cv_.notify_all();
      cv_.wait_for(lock, kLongest, [&] { return released_; });
      res.set_content("late", "video/mp4");
    });
  }
  void WaitReached() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, kLongest, [&] { return reached_; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool reached_ = false;
  bool released_ = false;
};

// Aborts from the transfer-info callback instead: the other common way to cancel libcurl.
void getWithTransferInfoCallback(const std::string& url, const CancelToken& cancel) {
  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION,
                   +[](char*, size_t size, size_t count, void*) { return size * count; });
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &cancel);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION,
                   +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
                     return static_cast<const CancelToken*>(user)->IsCancelled() ? 1 : 0;
                   });
  curl_easy_perform(handle);
  curl_easy_cleanup(handle);
}

// One round: starts `call` with a fresh token, waits until `ready`, lets a random part of a
// 20 ms trickle interval pass, cancels and times until `call` returns.
using Call = std::function<void(const CancelToken&)>;

double cancelRound(const Call& call, const std::function<void()>& ready, std::mt19937& random) {
  const CancelToken cancel;
  auto done = std::async(std::launch::async, [&] { call(cancel); });
  ready();
  std::this_thread::sleep_for(
      std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20'000)(random)));
  const Clock::time_point cancelled = Clock::now();
  cancel.Cancel();
  done.wait();
  return Micros(Clock::now() - cancelled).count();
}

// The floor: a thread blocked in poll() on the token's descriptor, woken by Cancel().
double floorRound() {
  const CancelToken cancel;
  std::promise<Clock::time_point> woke;
  std::thread waiter([&] {
    pollfd fd{.fd = cancel.WaitFd(), .events = POLLIN, .revents = 0};
    ::poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(kLongest).count()));
    woke.set_value(Clock::now());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const Clock::time_point cancelled = Clock::now();
  cancel.Cancel();
  const double micros = Micros(woke.get_future().get() - cancelled).count();
  waiter.join();
  return micros;
}

void report(const std::string& name, std::vector<double> micros) {
  std::ranges::sort(micros);
  const auto at = [&](double q) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
  };
  fmt::print("| {:<44} | {:>6} | {:>10.2f} | {:>10.2f} | {:>10.2f} |\n", name, micros.size(),
             at(0.5) / 1000, at(0.9) / 1000, micros.back() / 1000);
}

// Runs `rounds` rounds of `call` against a fresh server each time (`serve` adds its route and
// returns the wait for the transfer to be under way).
template <typename Route>
std::vector<double> measure(int rounds, std::mt19937& random,
                            const std::function<void(const std::string&, const CancelToken&)>& get,
                            const std::function<std::unique_ptr<Route>()>& route,
                            const std::function<void(Route&)>& ready,
                            const std::function<void(Route&)>& after = {}) {
  std::vector<double> micros;
  for (int i = 0; i < rounds; ++i) {
    std::unique_ptr<Route> r = route();
    net::testing::LoopbackServer server([&](httplib::Server& s) { r->Serve(s, "/media.mp4"); });
    const std::string url = server.url("/media.mp4");
    micros.push_back(cancelRound([&](const CancelToken& cancel) { get(url, cancel); },
                                 [&] { ready(*r); }, random));
    if (after) after(*r);
  }
  return micros;
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // the silent route answers clients that already hung up
  std::mt19937 random(7);
  const net::SafeHTTPClient client = net::NewSafeHTTPClient(
      std::chrono::minutes(1), {}, net::testing::testOptions({"127.0.0.1"}));
  const auto viaClient = [&](const std::string& url, const CancelToken& cancel) {
    (void)net::DownloadToMemory(client, url, net::kNoSizeLimit, cancel);
  };
  const auto viaCallback = [](const std::string& url, const CancelToken& cancel) {
    getWithTransferInfoCallback(url, cancel);
  };
  using net::testing::TrickleRoute;
  const auto trickle = [] {
    return std::make_unique<TrickleRoute>(10'000, std::chrono::milliseconds(20));
  };
  const auto trickling = [](TrickleRoute& r) { r.WaitStarted(kLongest); };
  const auto silent = [] { return std::make_unique<SilentRoute>(); };
  const auto reached = [](SilentRoute& r) { r.WaitReached(); };
  const auto release = [](SilentRoute& r) { r.Release(); };

  fmt::print("Cancel() to return, {} rounds (fewer where marked), in ms\n\n", kRounds);
  fmt::print("| {:<44} | {:>6} | {:>10} | {:>10} | {:>10} |\n", "case", "rounds", "median",
             "p90", "max");
  fmt::print("|{:-<46}|{:->8}|{:->12}|{:->12}|{:->12}|\n", "", "", "", "", "");
  std::vector<double> floor;
  for (int i = 0; i < kRounds; ++i) floor.push_back(floorRound());
  report("floor: poll() on the token's descriptor", floor);
  report("client, body trickling (1 byte / 20 ms)",
         measure<TrickleRoute>(kRounds, random, viaClient, trickle, trickling));
  report("client, server silent",
         measure<SilentRoute>(kRounds, random, viaClient, silent, reached, release));
  report("transfer-info callback, body trickling",
         measure<TrickleRoute>(kRounds, random, viaCallback, trickle, trickling));
  report("transfer-info callback, server silent",
         measure<SilentRoute>(kSlowRounds, random, viaCallback, silent, reached, release));
  return 0;
}
