/*
 * Maps storage keys to files below one store directory and moves media in and out of it.
 * Persisting, deleting and the store side of a download all pass through StoredPath, which checks
 * the key's text first and the resolved path second. A download tries the store before the network
 * and hands back a new file in the uploads root's temp directory, which the caller then owns.
 * Failures come back as errors, and a file created for an operation that then fails is removed
 * again.
 */
#include "backend/store/media_store_local.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "backend/media/storage_key.h"
#include "backend/net/asset_downloader.h"
#include "backend/net/download.h"
#include "backend/store/uploads.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultStoreRoot = "media-store";
constexpr std::size_t kMaxExtensionLength = 8;

bool validKeySegments(std::string_view key) {
  if (key.empty() || key.find('\0') != std::string_view::npos) return false;
  if (key.find('\\') != std::string_view::npos) return false;
  // A known first segment and a name below it.
  if (key.find('/') == std::string_view::npos) return false;
  std::size_t pos = 0;
  bool first = true;
  // The bound includes key.size() so that a trailing slash is seen as an empty last segment: for
  // "images/" the second round starts at 7, the size, and is refused. After a normal last segment
  // pos is size + 1 and the loop ends.
  while (pos <= key.size()) {
    std::size_t slash = std::min(key.find('/', pos), key.size());
    std::string_view segment = key.substr(pos, slash - pos);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (first && !isStorageKeySegment(segment)) {
      return false;
    }
    first = false;
    pos = slash + 1;
  }
  return true;
}

fs::path absoluteFromEnv(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  std::error_code ec;
  fs::path path = fs::absolute((value == nullptr || *value == '\0') ? fallback : value, ec);
  return path.lexically_normal();
}

// ".mp4" and the like from the URL's last segment, or "" when it is not a short alphanumeric one.
std::string safeExtension(std::string_view url) {
  // The query and fragment go first, since they may hold dots or slashes of their own:
  // "videos/v.mp4?t=1" becomes "videos/v.mp4", then "v.mp4", then ".mp4". Without a slash, rfind
  // gives npos and adding 1 wraps to 0, which keeps the whole text.
  url = url.substr(0, url.find_first_of("?#"));
  const std::string_view name = url.substr(url.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > kMaxExtensionLength) return "";
  for (char c : ext) {
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    if (!std::isalnum(static_cast<unsigned char>(c))) return "";
  }
  return "." + std::string(ext);
}

[[nodiscard]] Status copyFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return Failf("copy {} to {}: {}", from.string(), to.string(), ec.message());
  return {};
}

// The key in double quotes with control bytes, quotes and backslashes escaped: one line.
std::string quoted(std::string_view key) {
  std::string out = "\"";
  for (unsigned char c : key) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      // A newline, for example, becomes \x0a. Bytes from 0x80 up pass unchanged, so UTF-8 names
      // stay readable.
      out += fmt::format("\\x{:02x}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

LocalMediaStore::LocalMediaStore(LocalMediaStoreOptions options) : options_(std::move(options)) {
  // isWithinDirectory expects a clean root, so both roots are cleaned once here. cleanPath doesn't
  // make a relative path absolute; that remains the caller's duty.
  options_.uploads_root = cleanPath(options_.uploads_root);
  options_.store_root = cleanPath(options_.store_root);
}

LocalMediaStore LocalMediaStore::FromEnvironment() {
  LocalMediaStoreOptions options;
  options.uploads_root = UploadsRoot();
  options.store_root = absoluteFromEnv("MEDIA_STORE_PATH", kDefaultStoreRoot);
  options.client = net::radizAssetDownloader();
  return LocalMediaStore(std::move(options));
}

std::expected<fs::path, Error> LocalMediaStore::StoredPath(std::string_view object_key) const {
  if (!validKeySegments(object_key)) return Failf("invalid storage key {}", quoted(object_key));
  fs::path path = options_.store_root / fs::path(std::string(object_key));
  // The text check can't see symbolic links. A well-formed key whose directory links out of the
  // store is caught only here, where the links are resolved.
  if (!isWithinDirectory(path, options_.store_root)) {
    return Failf("invalid storage key {}", quoted(object_key));
  }
  return path;
}

std::expected<fs::path, Error> LocalMediaStore::DownloadFileToTemp(std::string_view url) {
  const fs::path temp_dir = options_.uploads_root / "temp";
  const std::string key = ExtractMediaStorageKey(url);
  // A URL that yields no acceptable key isn't an error yet: it falls through to the HTTP branch,
  // as does a key with no regular file behind it.
  if (auto stored = StoredPath(key); stored && fs::is_regular_file(*stored)) {
    auto target = createUniqueFile(temp_dir, "video-", safeExtension(key));
    if (!target) return target;
    // createUniqueFile has already made an empty file at the target, so a failed copy has to
    // remove it or temp would collect leftovers.
    if (Status copied = copyFile(*stored, *target); !copied) {
      std::error_code ec;
      fs::remove(*target, ec);
      return std::unexpected(copied.error());
    }
    return target;
  }
  // Only now is the scheme needed, because relative URLs such as "/api/videos/v.mp4" can be served
  // from the store alone.
  if (!hasHTTPScheme(url)) return Failf("media is not in the store: {}", url);
  auto target = createUniqueFile(temp_dir, "video-", safeExtension(url));
  if (!target) return target;
  auto head = net::DownloadToFile(options_.client, url, *target, options_.max_download_bytes);
  if (!head) {
    std::error_code ec;
    fs::remove(*target, ec);
    return std::unexpected(head.error());
  }
  return target;
}

Status LocalMediaStore::PersistGeneratedFile(std::string_view object_key,
                                             const fs::path& local_path,
                                             std::string_view /*content_type*/) {
  auto target = StoredPath(object_key);
  if (!target) return std::unexpected(target.error());
  std::error_code ec;
  // When the store is the uploads root, the generated file already is the target and nothing needs
  // copying. A target that doesn't exist yet doesn't count as equivalent, and the copy goes ahead.
  if (fs::equivalent(local_path, *target, ec)) return {};
  // Copy beside the target, then rename over it: readers never see a half-written file.
  auto partial = createUniqueFile(target->parent_path(), ".partial-", "", FileAccess::kShared);
  if (!partial) return std::unexpected(partial.error());
  Status copied = copyFile(local_path, *partial);
  // The partial file sits in the target's own directory, which keeps the rename within one file
  // system. The rename also resets ec, which the equivalent() call may have left set; on a failed
  // copy ec is stale, so copied is tested first below.
  if (copied) fs::rename(*partial, *target, ec);
  if (!copied || ec) {
    std::error_code ignored;
    fs::remove(*partial, ignored);
    if (!copied) return copied;
    return Failf("store {}: {}", object_key, ec.message());
  }
  return {};
}

Status LocalMediaStore::DeletePersistedFile(std::string_view object_key) {
  auto target = StoredPath(object_key);
  if (!target) return std::unexpected(target.error());
  std::error_code ec;
  // fs::remove would also delete an empty directory, so a key naming one is refused.
  // symlink_status looks at the entry itself and doesn't follow a link.
  if (fs::is_directory(fs::symlink_status(*target, ec))) {
    return Failf("invalid storage key {}", quoted(object_key));
  }
  fs::remove(*target, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Failf("delete {}: {}", object_key, ec.message());
  }
  return {};
}

}  // namespace dr
