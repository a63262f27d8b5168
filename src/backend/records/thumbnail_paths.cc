/*
 * Maps media URLs and stored thumbnail values to files below the uploads root, and creates and
 * removes files on the local disk. An incoming name is first joined to the root as text, then
 * cleaned, and the result is returned only if isWithinDirectory accepts it, both as written and
 * with symbolic links resolved. Failure to resolve a path counts as being outside. An empty path
 * is the refusal, so callers must test for it before they use the result.
 */
#include "backend/records/thumbnail_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

#include "backend/media/backend_url.h"
#include "backend/media/storage_key.h"
#include "backend/records/thumbnail_print.h"
#include "base/strings.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultUploadsRoot = "uploads";
constexpr std::string_view kCutThumbnailKeyPrefix = "images/cuts/";
constexpr int kUniqueNameAttempts = 100;

// Six letters or digits, as mkstemps puts in place of its XXXXXX.
std::string randomNameText(std::random_device& random) {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text(6, '0');
  for (char& c : text) c = kAlphabet[random() % kAlphabet.size()];
  return text;
}

// The absolute, clean form of `path` without a trailing separator; empty when the current
// directory cannot be read.
fs::path absoluteClean(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return {};
  absolute = absolute.lexically_normal();
  // A trailing slash leaves an empty last part, so /srv/up/ is cut to /srv/up and compares equal
  // to the form without it. The bare / has no relative part and is kept.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

bool lexicallyWithin(const fs::path& path, const fs::path& root) {
  if (path == root) return true;
  // The separator is added before the prefix test, so /srv/uploads-old does not count as lying in
  // /srv/uploads. A root of / already ends in one.
  std::string prefix = root.string();
  if (!prefix.ends_with('/')) prefix.push_back('/');
  return path.string().starts_with(prefix);
}

// `relative` appended to `root` as text (an absolute-looking rest stays below the root), cleaned.
fs::path joinBelow(const fs::path& root, std::string_view relative) {
  // Cleaning resolves any ".." parts, so the result may lie above the root. Callers have to check
  // it with isWithinDirectory.
  return absoluteClean(fs::path(root.string() + "/" + std::string(relative)));
}


}  // namespace

fs::path UploadsRoot() {
  const char* value = std::getenv("UPLOADS_PATH");
  std::string_view root = (value == nullptr || *value == '\0') ? kDefaultUploadsRoot : value;
  return absoluteClean(fs::path(root));
}

fs::path uploadsTempDir() { return UploadsRoot() / "temp"; }

fs::path cutThumbnailDir() { return UploadsRoot() / "images" / "cuts"; }

bool isWithinDirectory(const fs::path& path, const fs::path& root) {
  if (path.empty() || root.empty()) return false;
  const fs::path clean = absoluteClean(path);
  if (clean.empty() || !lexicallyWithin(clean, root)) return false;
  // A symbolic link below the root may point anywhere: compare the resolved forms as well.
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and keeps the rest, so a file that
  // has not been created yet can be checked too. The root is resolved as well, since it may itself
  // be reached through a link and the two forms would otherwise not match.
  const fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path real_path = fs::weakly_canonical(clean, ec);
  if (ec) return false;
  return lexicallyWithin(absoluteClean(real_path), absoluteClean(real_root));
}

fs::path convertURLToFilePath(std::string_view url) {
  // System calls end a path at the first NUL, so the file opened could differ from the path that
  // was checked.
  if (url.find('\0') != std::string_view::npos) return {};
  const std::string& base = BackendURL();
  if (url.starts_with(base)) url.remove_prefix(base.size());
  // Both /images/a.png and the same path behind the backend's base URL end up as images/a.png
  // below the root.
  if (url.starts_with('/')) url.remove_prefix(1);
  const fs::path root = UploadsRoot();
  fs::path path = joinBelow(root, url);
  return isWithinDirectory(path, root) ? path : fs::path();
}

std::string cutThumbnailStorageKey(std::string_view thumbnail) {
  std::string key = ExtractMediaStorageKey(thumbnail);
  // When no storage key can be extracted, the value itself is tried as a key, without surrounding
  // blanks and one leading slash. The prefix test below applies to both sources.
  if (key.empty()) {
    std::string_view trimmed = TrimSpace(thumbnail);
    if (trimmed.starts_with('/')) trimmed.remove_prefix(1);
    key = std::string(trimmed);
  }
  if (!key.starts_with(kCutThumbnailKeyPrefix)) return "";
  // Two dots are refused anywhere in the key, even inside a name such as a..b.png, which is
  // stricter than the check on the finished path.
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

std::expected<fs::path, Error> createUniqueFile(const fs::path& dir, std::string_view prefix,
                                                std::string_view suffix, FileAccess access) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Failf("create {}: {}", dir.string(), ec.message());
  // Like mkstemps, but with the mode of the caller's choice: open(2) applies the umask to 0666
  // exactly as for any normally created file.
  const mode_t mode = access == FileAccess::kShared ? 0666 : 0600;
  std::random_device random;
  std::string path;
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    path = (dir / (std::string(prefix) + randomNameText(random) + std::string(suffix))).string();
    // O_EXCL makes the check for an existing file and the creation one step, so two processes
    // cannot both get the same name. The file is left in place, empty, to hold the name for the
    // caller.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::close(fd);
      return fs::path(path);
    }
    // Only a name that is already taken is worth another try. Other errors, such as a missing
    // permission, would come back with each new name. The message below reads errno from this last
    // failed open.
    if (errno != EEXIST) break;
  }
  return Failf("create {}: {}", path, std::strerror(errno));
}

void removeTempVideoIfNeeded(const fs::path& video_path) {
  if (video_path.empty()) return;
  const fs::path temp_dir = uploadsTempDir();
  const fs::path path = absoluteClean(video_path);
  // Only files below the temporary directory, never the directory itself.
  if (path == temp_dir || !isWithinDirectory(path, temp_dir)) return;
  std::error_code ec;
  // fs::remove would also delete an empty directory, so directories are left out first.
  // symlink_status looks at the entry itself, so a link counts as a link, and removing it leaves
  // its target alone.
  if (fs::is_directory(fs::symlink_status(path, ec))) return;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    printThumbnailLine("⚠️ Failed to clean up temporary video file {}: {}", video_path.string(),
                       ec.message());
  }
}

}  // namespace dr
