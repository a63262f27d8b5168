#include "backend/net/safe_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "backend/net/connection_pool.h"
#include "backend/net/curl_handles.h"
#include "backend/net/external_host.h"
#include "backend/net/ip_address.h"
#include "backend/net/redirect_policy.h"
#include "backend/net/safe_dial.h"

namespace dr::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kConnectTimeoutMs = 15'000;
constexpr long kKeepAliveSeconds = 30;
constexpr std::array<long, 5> kRedirectStatuses = {301, 302, 303, 307, 308};
// The longest a transfer sleeps between looks at its sockets; libcurl's own timers, socket
// activity and a cancel all wake it sooner.
constexpr int kLongestPollMs = 1'000;

// What the callbacks of one request share.
struct Transfer {
  CURL* handle = nullptr;
  const ResponseSink* sink = nullptr;
  DialRecord dial;
  bool lookup_allowed = true;  // for the current hop
  bool head_delivered = false;
  ResponseHead head;
  std::optional<Error> sink_error;
  char errorText[CURL_ERROR_SIZE] = {};
};

std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

// One hop's destination: the URL as libcurl itself normalised it, and its host.
struct Destination {
  std::string url;
  std::string host;
};

// The destination of `url`, once its scheme, host and port are checked.
[[nodiscard]] std::expected<Destination, Error> checkedDestination(
    const std::string& url, std::span<const std::string> allowed) {
  CurlURL parsed(curl_url());
  if (!parsed) return Failf("invalid url: out of memory");
  const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc == CURLUE_BAD_PORT_NUMBER || rc == CURLUE_NO_HOST) {
    return Fail(MakeError("invalid destination"));
  }
  if (rc != CURLUE_OK) return Failf("invalid url: {}", curl_url_strerror(rc));
  const std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME, 0).value_or("");
  if (scheme != "http" && scheme != "https") {
    return Failf("unsupported protocol scheme {:?}", scheme);
  }
  std::string host = urlPart(parsed.get(), CURLUPART_HOST, 0).value_or("");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::optional<std::string> normalized = urlPart(parsed.get(), CURLUPART_URL, 0);
  if (host.empty() || !normalized || !urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    return Fail(MakeError("invalid destination"));
  }
  if (!externalHostAllowed(host, allowed)) {
    return Fail(MakeError("destination host is not allowed"));
  }
  return Destination{std::move(*normalized), std::move(host)};
}

// True for a redirect status with a Location: such a response is followed, not delivered.
bool isRedirect(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (std::ranges::find(kRedirectStatuses, status) == kRedirectStatuses.end()) return false;
  curl_header* location = nullptr;
  return curl_easy_header(handle, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK;
}

// The absolute URL a redirect response points to.
[[nodiscard]] std::expected<std::string, Error> redirectTarget(CURL* handle) {
  char* target = nullptr;
  curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target);
  if (target == nullptr) return Fail(MakeError("invalid redirect location"));
  return std::string(target);
}

ResponseHead readHead(CURL* handle) {
  ResponseHead head;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
  char* url = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) head.url = url;
  char* type = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
    head.content_type = type;
  }
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
    head.contentLength = length;
  }
  return head;
}

[[nodiscard]] Status deliverHead(Transfer& transfer) {
  if (transfer.head_delivered) return {};
  transfer.head_delivered = true;
  transfer.head = readHead(transfer.handle);
  if (transfer.sink->head) return transfer.sink->head(transfer.head);
  return {};
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (isRedirect(transfer.handle)) return length;  // a redirect's own body is dropped
  Status delivered = deliverHead(transfer);
  if (delivered && transfer.sink->body) delivered = transfer.sink->body({data, length});
  if (!delivered) {
    transfer.sink_error = delivered.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// Lets libcurl look up a name only when lookups are on; IP literals always pass.
int onResolverStart(void*, void*, void* user) {
  return static_cast<Transfer*>(user)->lookup_allowed ? 0 : 1;
}

template <typename T>
bool setOption(CURL* handle, CURLoption option, T value) {
  return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

[[nodiscard]] Status configure(const SafeHTTPClient& client, Transfer& transfer, curl_slist* pins) {
  CURL* h = transfer.handle;
  const bool ok =
      setOption(h, CURLOPT_NOSIGNAL, 1L) && setOption(h, CURLOPT_ERRORBUFFER, transfer.errorText) &&
      // An empty proxy and a no-proxy list of "*" keep proxy variables of the environment out.
      setOption(h, CURLOPT_PROXY, "") && setOption(h, CURLOPT_NOPROXY, "*") &&
      setOption(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
      setOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
      setOption(h, CURLOPT_FOLLOWLOCATION, 0L) && setOption(h, CURLOPT_HTTPGET, 1L) &&
      setOption(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) &&
      setOption(h, CURLOPT_TCP_KEEPALIVE, 1L) &&
      setOption(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds) &&
      setOption(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds) &&
      setOption(h, CURLOPT_OPENSOCKETFUNCTION, openSafeSocket) &&
      setOption(h, CURLOPT_OPENSOCKETDATA, &transfer.dial) &&
      setOption(h, CURLOPT_WRITEFUNCTION, onBody) && setOption(h, CURLOPT_WRITEDATA, &transfer) &&
      setOption(h, CURLOPT_RESOLVER_START_FUNCTION, onResolverStart) &&
      setOption(h, CURLOPT_RESOLVER_START_DATA, &transfer) &&
      (pins == nullptr || setOption(h, CURLOPT_RESOLVE, pins)) &&
      (client.pool == nullptr || setOption(h, CURLOPT_SHARE, client.pool->share));
  if (!ok) return Fail(MakeError("configure http transfer: unsupported libcurl option"));
  return {};
}

[[nodiscard]] std::expected<CurlList, Error> pinList(const std::vector<std::string>& pinned_hosts) {
  CurlList list;
  for (const std::string& pin : pinned_hosts) {
    curl_slist* extended = curl_slist_append(list.get(), pin.c_str());
    if (extended == nullptr) return Failf("pin host {}: out of memory", pin);
    (void)list.release();
    list.reset(extended);
  }
  return list;
}

// Keeps an easy handle on a multi handle for one transfer; removing it mid-transfer aborts the
// transfer and closes its connection.
class Attached {
 public:
  Attached(CURLM* multi, CURL* handle) : multi_(multi), handle_(handle) {
    added_ = curl_multi_add_handle(multi, handle) == CURLM_OK;
  }
  ~Attached() {
    if (added_) curl_multi_remove_handle(multi_, handle_);
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
  bool added() const { return added_; }

 private:
  CURLM* multi_;
  CURL* handle_;
  bool added_ = false;
};

// Drives the transfer of `handle` to its end. The wait polls the token's descriptor beside the
// transfer's sockets, so a cancel wakes it at once whatever the transfer is waiting for; the
// transfer-info callback is only asked between libcurl's waits, which grow to a second while a
// server is silent.
[[nodiscard]] std::expected<CURLcode, Error> runTransfer(CURLM* multi, CURL* handle,
                                                         const CancelToken& cancel) {
  Attached attached(multi, handle);
  if (!attached.added()) return Fail(MakeError("libcurl could not start a transfer"));
  curl_waitfd wake{.fd = cancel.WaitFd(), .events = CURL_WAIT_POLLIN, .revents = 0};
  const unsigned wakeCount = wake.fd >= 0 ? 1 : 0;
  for (;;) {
    if (cancel.IsCancelled()) return Fail(kCancelled);
    int running = 0;
    CURLMcode rc = curl_multi_perform(multi, &running);
    if (rc == CURLM_OK && running == 0) break;
    if (rc == CURLM_OK) rc = curl_multi_poll(multi, &wake, wakeCount, kLongestPollMs, nullptr);
    if (rc != CURLM_OK) return Failf("http transfer: {}", curl_multi_strerror(rc));
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
      return message->data.result;
    }
  }
  return Fail(MakeError("http transfer: libcurl reported no result"));
}

// One request of the chain, within what is left of the deadline.
[[nodiscard]] Status performHop(Transfer& transfer, CURLM* multi, const std::string& url,
                                std::optional<Clock::time_point> deadline,
                                const CancelToken& cancel) {
  long timeoutMs = 0;  // libcurl: no limit
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left.count() <= 0) return Fail(MakeError("request deadline exceeded"));
    timeoutMs = static_cast<long>(left.count());
  }
  transfer.dial.refused = 0;
  transfer.dial.attempted = 0;
  transfer.errorText[0] = '\0';
  if (!setOption(transfer.handle, CURLOPT_URL, url.c_str()) ||
      !setOption(transfer.handle, CURLOPT_TIMEOUT_MS, timeoutMs)) {
    return Fail(MakeError("configure http transfer: unsupported libcurl option"));
  }
  std::expected<CURLcode, Error> ended = runTransfer(multi, transfer.handle, cancel);
  if (!ended) return Fail(ended.error());
  const CURLcode rc = *ended;
  if (rc == CURLE_OK) return {};
  if (transfer.sink_error) return Fail(*transfer.sink_error);
  const std::string_view detail =
      transfer.errorText[0] != '\0' ? transfer.errorText : curl_easy_strerror(rc);
  return Fail(transferError(rc, transfer.dial, detail));
}

}  // namespace

SafeHTTPClient NewSafeHTTPClient(std::chrono::milliseconds timeout,
                                 std::vector<std::string> allowed, SafeHTTPClientOptions options) {
  ensureCurlInitialized();
  return SafeHTTPClient{timeout, std::move(allowed), std::move(options), newConnectionPool()};
}

std::expected<ResponseHead, Error> Get(const SafeHTTPClient& client, std::string_view url,
                                       const ResponseSink& sink, const CancelToken& cancel) {
  if (cancel.IsCancelled()) return Fail(kCancelled);
  if (!ensureCurlInitialized()) return Fail(MakeError("libcurl could not be initialised"));
  std::expected<CurlList, Error> pins = pinList(client.options.pinned_hosts);
  if (!pins) return Fail(pins.error());
  // Everything the transfer points to is declared before it, so it outlives the handle. The
  // multi handle runs every hop, and keeps the chain's connections when there is no pool.
  Transfer transfer;
  CurlMulti multi(curl_multi_init());
  CurlEasy handle(curl_easy_init());
  if (!multi || !handle) return Fail(MakeError("libcurl could not create a transfer"));
  transfer.handle = handle.get();
  transfer.sink = &sink;
  transfer.dial.admit = &client.options.policy.admit;
  if (Status configured = configure(client, transfer, pins->get()); !configured) {
    return Fail(configured.error());
  }

  // A timeout of zero or less sets no overall limit, as for the platform's client.
  std::optional<Clock::time_point> deadline;
  if (client.timeout.count() > 0) deadline = Clock::now() + client.timeout;

  std::string next(url);
  for (int followed = 0;; ++followed) {
    std::expected<Destination, Error> checked = checkedDestination(next, client.allowed);
    if (!checked) return Fail(checked.error());
    const Destination& destination = *checked;
    transfer.lookup_allowed =
        client.options.name_lookups || ParseIPAddress(destination.host).has_value();
    if (Status done = performHop(transfer, multi.get(), destination.url, deadline, cancel); !done) {
      return Fail(done.error());
    }
    if (!isRedirect(handle.get())) {
      if (Status delivered = deliverHead(transfer); !delivered) return Fail(delivered.error());
      return transfer.head;
    }
    std::expected<std::string, Error> target = redirectTarget(handle.get());
    if (!target) return Fail(target.error());
    // checkRedirect ends the loop after kMaxRedirects redirects.
    if (Status follow = checkRedirect(*target, followed, client.allowed, client.options.policy);
        !follow) {
      return Fail(follow.error());
    }
    next = std::move(*target);
  }
}

}  // namespace dr::net
