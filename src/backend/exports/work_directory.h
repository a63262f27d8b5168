// Work directories of export jobs: one private directory (mode 0700) per claim, named by the
// claim's lease token, directly below the work root <uploads>/temp/exports. Every job removes
// its own on every way out; a worker that takes a job over removes its dead predecessor's, and a
// worker starting up removes those that no running job names. Removal only ever touches direct
// children of the work root, whatever a database row says.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dr::exports {

// <uploads_root>/temp/exports.
std::filesystem::path WorkRoot(const std::filesystem::path& uploads_root);

// Removes `path` with its contents when it is a direct child of `root`; anything else, and
// every removal error, is ignored.
void RemoveWorkDirectory(const std::filesystem::path& root, std::string_view path);

// The directories below `root` (none when it is missing).
std::vector<std::filesystem::path> ListWorkDirectories(const std::filesystem::path& root);

// One job's work directory, created by Create and removed with its contents by the destructor.
class WorkDirectory {
 public:
  // Creates the work root when missing and `root`/`name` in it. Fails with
  // "create work directory: <reason>".
  [[nodiscard]] static std::expected<WorkDirectory, Error> Create(const std::filesystem::path& root,
                                                                  std::string_view name);

  WorkDirectory(WorkDirectory&& other) noexcept;
  WorkDirectory& operator=(WorkDirectory&&) = delete;
  ~WorkDirectory();

  const std::filesystem::path& path() const { return path_; }

 private:
  WorkDirectory(std::filesystem::path root, std::filesystem::path path)
      : root_(std::move(root)), path_(std::move(path)) {}

  std::filesystem::path root_;
  std::filesystem::path path_;
};

}  // namespace dr::exports
