// Downloads over the safe outbound client. The URL is first validated with the client's host
// list and address policy (ErrUnsafeURL when it is not an acceptable outside URL), then fetched
// with GET, redirects included. Only a final 2xx response succeeds ("unexpected HTTP status %d"
// otherwise), and a body longer than the cap fails with "response body exceeds %d bytes".
// Client errors are returned unchanged, kCancelled among them: a cancelled token ends a download
// as it ends the client's request, and one cancelled already creates no file and opens no
// connection. A file download removes its partial file on any failure.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "backend/net/safe_http_client.h"
#include "base/error.h"
#include "process/cancel.h"

namespace dr::net {

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// Writes the body to `path` (created or truncated). Returns the final response's head.
[[nodiscard]] std::expected<ResponseHead, Error> DownloadToFile(
    const SafeHTTPClient& client, std::string_view url, const std::filesystem::path& path,
    std::uint64_t maxBytes = kNoSizeLimit, const CancelToken& cancel = CancelToken::Background());

// The body, at most `maxBytes` long.
[[nodiscard]] std::expected<std::string, Error> DownloadToMemory(
    const SafeHTTPClient& client, std::string_view url, std::uint64_t maxBytes,
    const CancelToken& cancel = CancelToken::Background());

}  // namespace dr::net
