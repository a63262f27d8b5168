/*
 * Supplies what the thumbnail tests share: a temporary uploads tree that UploadsRoot() resolves
 * to, a generated video, checks for thumbnail values and JPEG files, and a downloader that records
 * its calls. The tree is published through a process-wide environment variable, so two of them
 * must not be in use at once. Recorded calls are guarded by a mutex, and failures are switched on
 * by setting the downloader's members.
 */
#include "backend/thumbnails/testing/thumbnail_fixture.h"

#include <stdlib.h>

#include <fstream>

#include "backend/thumbnails/thumbnail_generate.h"
#include "backend/thumbnails/thumbnail_paths.h"
#include "process/process.h"

namespace dr::thumbnail_testing {

namespace fs = std::filesystem;

ScratchUploads::ScratchUploads() {
  std::string pattern = (fs::temp_directory_path() / "dr-thumbnail-XXXXXX").string();
  // mkdtemp replaces the six X characters in the buffer itself, so the string holds the real path
  // afterwards. On failure base_ stays empty, which the destructor checks.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern;
    return;
  }
  base_ = pattern;
  root_ = base_ / "uploads";
  outside_ = base_ / "outside";
  fs::create_directories(root_);
  fs::create_directories(outside_);
  ::setenv("UPLOADS_PATH", root_.c_str(), 1);
  // Fails early if code under test would resolve a different uploads root.
  EXPECT_EQ(UploadsRoot(), root_);
}

ScratchUploads::~ScratchUploads() {
  ::unsetenv("UPLOADS_PATH");
  std::error_code ec;
  // The error code overload keeps a failed cleanup from throwing out of a destructor.
  if (!base_.empty()) fs::remove_all(base_, ec);
}

void writeFile(const fs::path& path, std::size_t bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, 'x');
}

void makeClip(const fs::path& path) {
  auto ffmpeg = lookPath("ffmpeg");
  ASSERT_TRUE(ffmpeg) << ffmpeg.error().message;
  fs::create_directories(path.parent_path());
  ProcessSpec spec;
  spec.program = ffmpeg->string();
  // The synthetic source gives 2 seconds at 10 frames per second, about 20 small frames, without a
  // media file in the repository.
  spec.args = {"-v", "error", "-f",       "lavfi",   "-i", "testsrc=size=160x120:rate=10",
               "-t", "2",     "-pix_fmt", "yuv420p", "-y", path.string()};
  std::string errors;
  spec.stderr_sink = [&errors](std::string_view chunk) { errors.append(chunk); };
  auto result = RunProcess(spec, CancelToken::Background());
  ASSERT_TRUE(result) << result.error().message << ": " << errors;
}

bool isCutThumbnailValue(std::string_view value, std::string_view id_prefix) {
  const std::string prefix = "/images/cuts/cut-" + std::string(id_prefix) + "-";
  if (!value.starts_with(prefix) || !value.ends_with(".jpg")) return false;
  // The 4 is the length of ".jpg". With prefix "5eed0000", the value
  // "/images/cuts/cut-5eed0000-1000.jpg" leaves "1000". The prefix ends in a dash and the suffix
  // starts with a dot, so they cannot overlap and the length cannot go below zero.
  const std::string_view digits = value.substr(prefix.size(), value.size() - prefix.size() - 4);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isJpeg(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char marker[2] = {};
  in.read(marker, 2);
  // A file shorter than two bytes fails the read, so it counts as no JPEG; otherwise the first two
  // bytes must be FF D8.
  return in && static_cast<unsigned char>(marker[0]) == 0xFF &&
         static_cast<unsigned char>(marker[1]) == 0xD8;
}

std::expected<fs::path, Error> RecordingDownloader::DownloadFileToTemp(std::string_view url) {
  record("download " + std::string(url));
  if (download_source.empty()) return Failf("no such media: {}", url);
  // The fixed name lets tests check that the download was removed.
  const fs::path target = uploadsTempDir() / "download.mp4";
  fs::create_directories(target.parent_path());
  fs::copy_file(download_source, target, fs::copy_options::overwrite_existing);
  return target;
}

Status RecordingDownloader::PersistGeneratedFile(std::string_view object_key,
                                                 const fs::path& local_path,
                                                 std::string_view content_type) {
  record(fmt::format("persist {} {} {}", object_key, local_path.filename().string(), content_type));
  if (fail_persist) return Failf("store is read-only");
  return {};
}

Status RecordingDownloader::DeletePersistedFile(std::string_view object_key) {
  record("delete " + std::string(object_key));
  if (fail_delete) return Failf("store is read-only");
  return {};
}

std::vector<std::string> RecordingDownloader::calls() const {
  // Returns a copy made under the lock, so the caller can read it while other threads record.
  std::lock_guard lock(mu_);
  return calls_;
}

void RecordingDownloader::record(std::string call) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
}

}  // namespace dr::thumbnail_testing
