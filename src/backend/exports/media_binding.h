// Binding a cut's media to local files for its render.
//
// A source whose URL names a storage key (backend/media/storage_key.h) of a file in the local
// media store is bound to that stored file, read in place. Any other http(s) URL is downloaded
// through the safe outbound client (public addresses only, its time limit, the size cap) into
// the job's work directory, named so that FFmpeg is told its format (the URL's extension, else
// the response's content type). Only the sources the render asks for are bound, each URL
// fetched once.
//
// Failures name the source by its id, never by its URL (which may carry credentials):
// "media <id> is not in the media store", "media <id>: <the client's error>" ("unsafe url",
// "unexpected HTTP status 404", "response body exceeds N bytes", ...), "media <id>: no file type
// the render reads". A cancelled token ends a download at once with kCancelled, its
// connection closed and its partial file removed. Downloads run on the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/net/safe_http_client.h"
#include "backend/store/media_store_local.h"
#include "base/error.h"
#include "cut/cut.h"
#include "process/cancel.h"

namespace dr::exports {

struct MediaSources {
  LocalMediaStore& store;
  const net::SafeHTTPClient& client;
  std::uint64_t max_download_bytes = kDefaultMaxMediaDownloadBytes;
};

// Media id to local file for every id in `needed` (ids the media list lacks are left to the
// render, which reports them).
[[nodiscard]] std::expected<std::map<std::string, std::string>, Error> BindMedia(
    const std::vector<MediaSource>& media, const std::set<std::string>& needed,
    const MediaSources& sources, const std::filesystem::path& work_dir, const CancelToken& cancel);

// ".mp4" and the like: the URL path's extension when the render reads it, else the one of
// `content_type`, else "".
std::string mediaFileExtension(std::string_view url, std::string_view content_type);

}  // namespace dr::exports
