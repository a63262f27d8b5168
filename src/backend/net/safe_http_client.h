// An HTTP client for fetching from URLs that users and outside services supply. Every
// connection, redirects included, goes only to addresses the destination policy admits (public
// addresses by default), never through a proxy (proxy variables in the environment are ignored),
// over http or https only, and, when a host list is given, only to allowed hosts. The address
// check sits where libcurl opens each socket, so a name that resolves differently between a
// check and the connection cannot get through. Redirects are followed here, at most 10, each
// target validated like an outside URL. One deadline (`timeout`) covers the whole request:
// connecting, every redirect and the body. Connections open in 15 s at most and use a 30 s TCP
// keep-alive. A client may be used from many threads at once.
//
// A request may be given a cancellation token: one already cancelled ends the request with
// kCancelled before any connection is opened; one cancelled while the request runs wakes the
// transfer wherever it waits (connecting, the server's answer, the body) and ends it, its
// connection closed, with kCancelled.
//
// A failed request returns one error line: "invalid destination", "destination host is not
// allowed", "resolve destination: %w", "dial destination: %w", "destination resolved only to
// non-public addresses", "too many redirects", "redirect target is not allowed: unsafe url",
// the error a response sink returned, or libcurl's description of the transfer failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/net/destination_policy.h"
#include "base/error.h"
#include "process/cancel.h"

namespace dr::net {

struct ConnectionPool;

struct SafeHTTPClientOptions {
  DestinationPolicy policy;
  // Names pinned to addresses in libcurl's resolve-list form "host:port:address[,address...]";
  // the pinned addresses are still checked against the policy when connected to.
  std::vector<std::string> pinned_hosts;
  // False: hosts that are neither IP literals nor pinned fail with "resolve destination: %w"
  // instead of being looked up, so a test can never reach a name server.
  bool name_lookups = true;
};

struct SafeHTTPClient {
  std::chrono::milliseconds timeout{};
  std::vector<std::string> allowed;  // allowed host suffixes; empty allows every host
  SafeHTTPClientOptions options;
  std::shared_ptr<ConnectionPool> pool;  // may be null: no connection reuse between requests
};

SafeHTTPClient NewSafeHTTPClient(std::chrono::milliseconds timeout,
                                 std::vector<std::string> allowed,
                                 SafeHTTPClientOptions options = {});

// The final response of a request (after redirects).
struct ResponseHead {
  long status = 0;
  std::string url;                  // the URL that answered
  std::string content_type;          // "" when absent
  std::int64_t contentLength = -1;  // -1 when unknown
};

// Receives the final response: its head once, then its body in chunks. An error returned by
// either stops the transfer and becomes the request's error. Redirect bodies are never passed.
struct ResponseSink {
  std::function<Status(const ResponseHead&)> head;
  std::function<Status(std::string_view)> body;
};

// GETs `url`, following redirects. Any HTTP status is a successful request: the caller judges it.
[[nodiscard]] std::expected<ResponseHead, Error> Get(
    const SafeHTTPClient& client, std::string_view url, const ResponseSink& sink,
    const CancelToken& cancel = CancelToken::Background());

}  // namespace dr::net
