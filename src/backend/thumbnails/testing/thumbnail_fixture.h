// Shared pieces of the thumbnail tests (implemented in thumbnail_fixture.cc): a private
// uploads root per test, a real video clip made with ffmpeg, and a media store double that records
// its calls.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/store/media_store.h"

namespace dr::thumbnail_testing {

// A fresh directory that UPLOADS_PATH points to while the object lives; removed afterwards.
class ScratchUploads {
 public:
  ScratchUploads();
  ~ScratchUploads();
  ScratchUploads(const ScratchUploads&) = delete;
  ScratchUploads& operator=(const ScratchUploads&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // A directory beside the root (outside it) for files that must never be touched.
  const std::filesystem::path& outside() const { return outside_; }

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
  std::filesystem::path outside_;
};

// Writes `bytes` bytes to `path`, creating its parents.
void writeFile(const std::filesystem::path& path, std::size_t bytes);

class UploadsRootTest : public ::testing::Test {
 protected:
  void SetUp() override { uploads_.emplace(); }
  void TearDown() override { uploads_.reset(); }

  const std::filesystem::path& root() const { return uploads_->root(); }
  const std::filesystem::path& outside() const { return uploads_->outside(); }
  static void writeFile(const std::filesystem::path& path, std::size_t bytes) {
    thumbnail_testing::writeFile(path, bytes);
  }

 private:
  std::optional<ScratchUploads> uploads_;
};

// Makes a 2-second 160x120 H.264 clip at `path` with the ffmpeg on the search path.
void makeClip(const std::filesystem::path& path);

// True for "/images/cuts/cut-<id_prefix>-<digits>.jpg".
bool isCutThumbnailValue(std::string_view value, std::string_view id_prefix);

// True when the file starts with the JPEG start-of-image marker.
bool isJpeg(const std::filesystem::path& path);

// Records every call; downloads copy `download_source` into the uploads temp directory.
class RecordingDownloader : public MediaDownloader {
 public:
  [[nodiscard]] std::expected<std::filesystem::path, Error> DownloadFileToTemp(
      std::string_view url) override;
  [[nodiscard]] Status PersistGeneratedFile(std::string_view object_key,
                                            const std::filesystem::path& local_path,
                                            std::string_view content_type) override;
  [[nodiscard]] Status DeletePersistedFile(std::string_view object_key) override;

  std::vector<std::string> calls() const;

  std::filesystem::path download_source;
  bool fail_persist = false;
  bool fail_delete = false;

 private:
  void record(std::string call);
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

}  // namespace dr::thumbnail_testing
