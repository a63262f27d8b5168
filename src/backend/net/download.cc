/*
 * Downloads a URL to a file or into a string through one common path. fetchCapped validates the
 * URL, then runs Get with a sink that checks the response head and counts the body bytes, and the
 * two public functions differ in the callback that stores each chunk. The size cap is applied to
 * the declared length first and to the received bytes after that.
 */
#include "backend/net/download.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>

#include "backend/net/external_url.h"

namespace dr::net {

namespace {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

[[nodiscard]] Status checkHead(const ResponseHead& head, std::uint64_t maxBytes) {
  if (head.status < 200 || head.status > 299)
    return Failf("unexpected HTTP status {}", head.status);
  // The sign is tested before the cast, since a negative length would become a huge unsigned
  // number. A length of zero or less passes here and leaves the cap to the byte count.
  if (head.contentLength > 0 && static_cast<std::uint64_t>(head.contentLength) > maxBytes) {
    return Failf("response body exceeds {} bytes", maxBytes);
  }
  return {};
}

// Validates `url`, then GETs it, passing each body chunk to `write` within the size cap.
[[nodiscard]] std::expected<ResponseHead, Error> fetchCapped(
    const SafeHTTPClient& client, std::string_view url, std::uint64_t maxBytes,
    const CancelToken& cancel, const std::function<Status(std::string_view)>& write) {
  // Comes before validation, which may have to resolve the host name.
  if (cancel.IsCancelled()) return Fail(kCancelled);
  if (auto valid = ValidateExternalURL(url, client.allowed, client.options.policy); !valid) {
    return Fail(valid.error());
  }
  std::uint64_t received = 0;
  ResponseSink sink;
  sink.head = [maxBytes](const ResponseHead& head) { return checkHead(head, maxBytes); };
  sink.body = [&](std::string_view chunk) -> Status {
    // Counted before writing, so no chunk that passes the cap is stored: with a cap of 7 and two
    // chunks of 5, the first is written and the second fails at 10.
    received += chunk.size();
    if (received > maxBytes) return Failf("response body exceeds {} bytes", maxBytes);
    return write(chunk);
  };
  return Get(client, url, sink, cancel);
}

}  // namespace

std::expected<ResponseHead, Error> DownloadToFile(const SafeHTTPClient& client,
                                                  std::string_view url,
                                                  const std::filesystem::path& path,
                                                  std::uint64_t maxBytes,
                                                  const CancelToken& cancel) {
  // Must come before fopen, which would truncate a file already at `path`.
  if (cancel.IsCancelled()) return Fail(kCancelled);
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return Failf("create {}: {}", path.string(), std::strerror(errno));
  auto head = fetchCapped(client, url, maxBytes, cancel, [&](std::string_view chunk) -> Status {
    if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
      return Failf("write {}: {}", path.string(), std::strerror(errno));
    }
    return {};
  });
  // Buffered bytes may fail to reach the disk only at closing, and the deleter would drop that
  // result, so the file is released and closed by hand.
  const bool closed = std::fclose(file.release()) == 0;
  // An earlier download error is kept in preference to the closing error.
  if (head && !closed) head = Failf("write {}: {}", path.string(), std::strerror(errno));
  if (!head) {
    // The error_code overload does not throw, so a failed removal cannot hide the download's own
    // error.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return head;
}

std::expected<std::string, Error> DownloadToMemory(const SafeHTTPClient& client,
                                                   std::string_view url, std::uint64_t maxBytes,
                                                   const CancelToken& cancel) {
  std::string body;
  auto head = fetchCapped(client, url, maxBytes, cancel, [&](std::string_view chunk) -> Status {
    body.append(chunk);
    return {};
  });
  if (!head) return Fail(head.error());
  return body;
}

}  // namespace dr::net
