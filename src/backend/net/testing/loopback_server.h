// Test helpers: a cpp-httplib server on a loopback address that counts the requests it gets,
// and destination policies that admit only chosen loopback addresses and answer host names
// from a fixed table, so that tests never resolve names through the network.
#pragma once

#include <fmt/format.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/net/destination_policy.h"
#include "backend/net/external_host.h"
#include "backend/net/safe_http_client.h"

namespace dr::net::testing {

class LoopbackServer {
 public:
  // `port` 0 picks a free port.
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes,
                          const std::string& address = "127.0.0.1", int port = 0) {
    server_.set_keep_alive_max_count(1);  // no idle keep-alive waits when the test ends
    server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    routes(server_);
    if (port == 0) {
      port_ = server_.bind_to_any_port(address);
    } else if (server_.bind_to_port(address, port)) {
      port_ = port;
    }
    if (port_ > 0) thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  ~LoopbackServer() {
    if (!thread_.joinable()) return;
    // stop() only takes effect once the accept loop runs.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server_.stop();
    thread_.join();
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  int requests() const { return requests_.load(); }
  std::string url(const std::string& path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Host names with the addresses they resolve to, for both URL validation and libcurl.
struct PinnedName {
  std::string host;
  int port = 0;
  std::vector<std::string> addresses;
};

// Admits exactly the addresses in `admitted`; resolves IP literals to themselves, the pinned
// names (compared as DNS compares them) to their addresses and fails for every other name.
inline DestinationPolicy testPolicy(std::set<std::string> admitted,
                                    std::vector<PinnedName> names = {}) {
  DestinationPolicy policy;
  policy.admit = [admitted = std::move(admitted)](const IPAddress& ip) {
    return admitted.contains(FormatIPAddress(ip));
  };
  policy.resolve = [names = std::move(names)](
                       std::string_view host) -> std::expected<std::vector<IPAddress>, Error> {
    if (std::optional<IPAddress> literal = ParseIPAddress(host)) return std::vector{*literal};
    for (const PinnedName& name : names) {
      if (name.host != normalizeExternalHostname(host)) continue;
      std::vector<IPAddress> addresses;
      for (const std::string& text : name.addresses) addresses.push_back(*ParseIPAddress(text));
      return addresses;
    }
    return Failf("lookup {}: no such host", host);
  };
  return policy;
}

// Client options for the same admitted addresses and names; libcurl gets the names pinned too
// and looks up no other name.
inline SafeHTTPClientOptions testOptions(std::set<std::string> admitted,
                                         std::vector<PinnedName> names = {}) {
  SafeHTTPClientOptions options;
  for (const PinnedName& name : names) {
    options.pinned_hosts.push_back(
        fmt::format("{}:{}:{}", name.host, name.port, fmt::join(name.addresses, ",")));
  }
  options.policy = testPolicy(std::move(admitted), std::move(names));
  options.name_lookups = false;
  return options;
}

}  // namespace dr::net::testing
