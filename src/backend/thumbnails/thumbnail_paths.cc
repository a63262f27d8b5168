/*
 * Maps media URLs and stored thumbnail values to files below the uploads root, and removes
 * temporary downloads. Both lookups reduce their input to relative text, join and clean it below
 * the root, then ask isWithinDirectory; an empty path means there is no local file to use. The
 * root is fetched through UploadsRoot() on each call and not kept here.
 */
#include "backend/thumbnails/thumbnail_paths.h"

#include <system_error>

#include "backend/media/backend_url.h"
#include "backend/media/storage_key.h"
#include "backend/thumbnails/thumbnail_print.h"
#include "base/strings.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCutThumbnailKeyPrefix = "images/cuts/";

// `relative` appended to `root` as text (an absolute-looking rest stays below the root), cleaned.
fs::path joinBelow(const fs::path& root, std::string_view relative) {
  // Joining as text matters because the path operator "/" would let an absolute right side replace
  // the root. Root "/u" with "/etc" becomes "/u//etc" and is cleaned to "/u/etc".
  return absoluteClean(fs::path(root.string() + "/" + std::string(relative)));
}


}  // namespace

fs::path uploadsTempDir() { return UploadsRoot() / "temp"; }

fs::path cutThumbnailDir() { return UploadsRoot() / "images" / "cuts"; }

fs::path convertURLToFilePath(std::string_view url) {
  // System calls end a path at the first NUL, so the file opened would differ from the path
  // checked.
  if (url.find('\0') != std::string_view::npos) return {};
  const std::string& base = BackendURL();
  if (url.starts_with(base)) url.remove_prefix(base.size());
  if (url.starts_with('/')) url.remove_prefix(1);
  const fs::path root = UploadsRoot();
  fs::path path = joinBelow(root, url);
  return isWithinDirectory(path, root) ? path : fs::path();
}

std::string cutThumbnailStorageKey(std::string_view thumbnail) {
  std::string key = ExtractMediaStorageKey(thumbnail);
  if (key.empty()) {
    std::string_view trimmed = TrimSpace(thumbnail);
    if (trimmed.starts_with('/')) trimmed.remove_prefix(1);
    key = std::string(trimmed);
  }
  if (!key.starts_with(kCutThumbnailKeyPrefix)) return "";
  // ".." is refused anywhere in the key, even inside a name such as "a..b.jpg", before the join
  // could clean it away.
  if (key.find("..") != std::string::npos || key.find('\0') != std::string::npos) return "";
  return key;
}

fs::path thumbnailLocalPath(std::string_view thumbnail) {
  const std::string key = cutThumbnailStorageKey(thumbnail);
  if (key.empty()) return {};
  const fs::path root = UploadsRoot();
  fs::path path = joinBelow(root, key);
  return isWithinDirectory(path, root) ? path : fs::path();
}

void removeTempVideoIfNeeded(const fs::path& video_path) {
  if (video_path.empty()) return;
  const fs::path temp_dir = uploadsTempDir();
  const fs::path path = absoluteClean(video_path);
  // Only files below the temporary directory, never the directory itself.
  if (path == temp_dir || !isWithinDirectory(path, temp_dir)) return;
  std::error_code ec;
  // fs::remove would delete an empty directory, so directories are left alone here.
  if (fs::is_directory(fs::symlink_status(path, ec))) return;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    printThumbnailLine("⚠️ Failed to clean up temporary video file {}: {}", video_path.string(),
                       ec.message());
  }
}

}  // namespace dr
