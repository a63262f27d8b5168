/*
 * Resolves the uploads root, decides whether a path stays inside a directory, and creates files
 * under unique names. Paths are cleaned to one form before they are compared as text, and
 * containment is then tested a second time with symbolic links resolved. Failing file system calls
 * lead to an empty path, false or an error, not to an exception.
 */
#include "backend/store/uploads.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace dr {
namespace {

constexpr int kUniqueNameAttempts = 100;

// Six letters or digits, as mkstemps puts in place of its XXXXXX.
std::string randomNameText(std::random_device& random) {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text(6, '0');
  for (char& c : text) c = kAlphabet[random() % kAlphabet.size()];
  return text;
}

namespace fs = std::filesystem;

constexpr std::string_view kDefaultUploadsRoot = "uploads";

bool lexicallyWithin(const fs::path& path, const fs::path& root) {
  if (path == root) return true;
  std::string prefix = root.string();
  // The slash stops a sibling with the same beginning from matching: "/data/uploads-old" starts
  // with "/data/uploads" but not with "/data/uploads/". The root "/" already ends in one.
  if (!prefix.ends_with('/')) prefix.push_back('/');
  return path.string().starts_with(prefix);
}

}  // namespace

fs::path cleanPath(const fs::path& path) {
  fs::path clean = path.lexically_normal();
  // "a/b/" has an empty filename, and its parent path is "a/b". The second test leaves "/" alone,
  // as it has no relative part to keep.
  if (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();
  return clean;
}

fs::path absoluteClean(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return {};
  return cleanPath(absolute);
}

fs::path UploadsRoot() {
  const char* value = std::getenv("UPLOADS_PATH");
  std::string_view root = (value == nullptr || *value == '\0') ? kDefaultUploadsRoot : value;
  return absoluteClean(fs::path(root));
}

bool isWithinDirectory(const fs::path& path, const fs::path& root) {
  if (path.empty() || root.empty()) return false;
  const fs::path clean = absoluteClean(path);
  if (clean.empty() || !lexicallyWithin(clean, root)) return false;
  // A symbolic link below the root may point anywhere: compare the resolved forms as well.
  std::error_code ec;
  // The root is resolved too, since it may itself be reached through a link; comparing a resolved
  // path with an unresolved root would reject valid files. The weak form accepts a path whose last
  // parts don't exist yet, as for a file about to be stored.
  const fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path real_path = fs::weakly_canonical(clean, ec);
  if (ec) return false;
  return lexicallyWithin(absoluteClean(real_path), absoluteClean(real_root));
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
    // O_EXCL makes the check and the creation one step, so two threads or processes can't both
    // take the same name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::close(fd);
      return fs::path(path);
    }
    // Only a name already in use is worth another try. Other errors would repeat, so they end the
    // loop and errno gives the reason below.
    if (errno != EEXIST) break;
  }
  return Failf("create {}: {}", path, std::strerror(errno));
}

}  // namespace dr
