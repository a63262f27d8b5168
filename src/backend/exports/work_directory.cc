/*
 * Creates, lists and removes job directories directly below one work root. Creation and removal go
 * through the same direct-child check, and the owning object removes its directory when it is
 * destroyed.
 */
#include "backend/exports/work_directory.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "backend/store/uploads.h"

namespace dr::exports {
namespace {

namespace fs = std::filesystem;

// With root /u/temp/exports, the path /u/temp/exports/a passes, but /u/temp/exports/a/b fails
// because its parent is not the root.
bool isChildOf(const fs::path& root, const fs::path& path) {
  const fs::path child = cleanPath(path);
  return child.is_absolute() && child.has_filename() && child.filename() != ".." &&
         child.parent_path() == cleanPath(root);
}

}  // namespace

fs::path WorkRoot(const fs::path& uploads_root) {
  return cleanPath(uploads_root / "temp" / "exports");
}

void RemoveWorkDirectory(const fs::path& root, std::string_view path) {
  if (path.empty() || !isChildOf(root, fs::path(path))) return;
  std::error_code ignored;
  fs::remove_all(fs::path(path), ignored);
}

std::vector<fs::path> ListWorkDirectories(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // is_directory follows symbolic links, so links need their own test to be left out.
    if (it->is_directory(ec) && !it->is_symlink(ec)) found.push_back(it->path());
  }
  return found;
}

std::expected<WorkDirectory, Error> WorkDirectory::Create(const fs::path& root,
                                                          std::string_view name) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return Failf("create work directory: {}", ec.message());
  fs::path path = root / std::string(name);
  if (!isChildOf(root, path)) return Failf("create work directory: invalid name");
  // Unlike create_directories, mkdir fails when the directory exists, so two jobs can't end up
  // sharing one.
  if (::mkdir(path.c_str(), 0700) != 0) {
    return Failf("create work directory: {}", std::strerror(errno));
  }
  return WorkDirectory(root, std::move(path));
}

WorkDirectory::WorkDirectory(WorkDirectory&& other) noexcept
    : root_(std::move(other.root_)), path_(std::move(other.path_)) {
  // A moved-from path has no guaranteed value; clearing it keeps the old object's destructor from
  // removing the directory.
  other.path_.clear();
}

WorkDirectory::~WorkDirectory() {
  if (!path_.empty()) RemoveWorkDirectory(root_, path_.string());
}

}  // namespace dr::exports
