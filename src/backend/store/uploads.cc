#include "backend/store/uploads.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace dr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultUploadsRoot = "uploads";

bool lexicallyWithin(const fs::path& path, const fs::path& root) {
  if (path == root) return true;
  std::string prefix = root.string();
  if (!prefix.ends_with('/')) prefix.push_back('/');
  return path.string().starts_with(prefix);
}

}  // namespace

fs::path absoluteClean(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return {};
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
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
  const fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path real_path = fs::weakly_canonical(clean, ec);
  if (ec) return false;
  return lexicallyWithin(absoluteClean(real_path), absoluteClean(real_root));
}

std::expected<fs::path, Error> createUniqueFile(const fs::path& dir, std::string_view prefix,
                                                std::string_view suffix) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Failf("create {}: {}", dir.string(), ec.message());
  std::string pattern = (dir / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return Failf("create {}: {}", pattern, std::strerror(errno));
  ::close(fd);
  return fs::path(pattern);
}

}  // namespace dr
