// The media store of a local deployment: stored files live in a directory under their storage
// keys, generated files are copied in atomically, and downloads land in the uploads root's
// "temp" directory, either copied from the store (when the URL names a stored key) or fetched
// over the safe outbound HTTP client with a size cap.
//
// Storage keys are checked strictly (a known first segment, no empty, "." or ".." segments, no
// leading slash, no NUL) and the resolved file must stay inside the store, symbolic links
// included; anything else fails with "invalid storage key %q". Safe for concurrent use.
#pragma once

#include <cstdint>
#include <filesystem>

#include "backend/net/safe_http_client.h"
#include "backend/store/media_store.h"

namespace dr {

// Large enough for any clip the editor accepts; a larger download fails.
inline constexpr std::uint64_t kDefaultMaxMediaDownloadBytes = 4ULL << 30;

struct LocalMediaStoreOptions {
  std::filesystem::path uploads_root;  // absolute; downloads go to <root>/temp
  std::filesystem::path store_root;    // absolute; stored files live at <store>/<key>
  net::SafeHTTPClient client;
  std::uint64_t max_download_bytes = kDefaultMaxMediaDownloadBytes;
};

class LocalMediaStore : public MediaDownloader {
 public:
  explicit LocalMediaStore(LocalMediaStoreOptions options);

  // UPLOADS_PATH (default "uploads") and MEDIA_STORE_PATH (default "media-store") taken as
  // absolute paths, with the backend's shared asset client.
  static LocalMediaStore FromEnvironment();

  [[nodiscard]] std::expected<std::filesystem::path, Error> DownloadFileToTemp(
      std::string_view url) override;
  [[nodiscard]] Status PersistGeneratedFile(std::string_view object_key,
                                            const std::filesystem::path& local_path,
                                            std::string_view content_type) override;
  [[nodiscard]] Status DeletePersistedFile(std::string_view object_key) override;

  // The stored file of `object_key`, or an error for a key that is not acceptable.
  [[nodiscard]] std::expected<std::filesystem::path, Error> StoredPath(
      std::string_view object_key) const;

 private:
  LocalMediaStoreOptions options_;
};

}  // namespace dr
