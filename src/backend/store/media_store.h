// The backend's media store as cut thumbnails see it: fetch a media file to a local temporary
// file, store a generated file under a storage key, delete a stored file.
//
// Implementations must be safe for concurrent use: background thumbnail refreshes call them
// from their own threads. Every failure is one error line.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dr {

class MediaDownloader {
 public:
  virtual ~MediaDownloader() = default;

  // Fetches the media at `url` into a new local temporary file and returns its path.
  [[nodiscard]] virtual std::expected<std::filesystem::path, Error> DownloadFileToTemp(
      std::string_view url) = 0;
  // Stores the file at `local_path` under `object_key` ("images/cuts/...").
  [[nodiscard]] virtual Status PersistGeneratedFile(std::string_view object_key,
                                                    const std::filesystem::path& local_path,
                                                    std::string_view content_type) = 0;
  // Deletes the stored file under `object_key`; deleting a missing file succeeds.
  [[nodiscard]] virtual Status DeletePersistedFile(std::string_view object_key) = 0;
};

}  // namespace dr
