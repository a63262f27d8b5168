// Work directories of a render: private temporary directories beside the output file (the
// title files, the segmented render's windows, a filter graph too long for one argument), each
// named by a prefix and six random letters or digits, mode 0700.
//
// Ownership: each directory holds a lock file, ".owner", that its creator keeps locked (flock)
// from creation until the directory is removed. The kernel drops the lock however the owner
// ends, a crash or SIGKILL included, so a directory whose lock can be taken has no live owner.
// RemoveStaleWorkDirectories, run by every render, removes such directories beside its output;
// it never touches a directory that is locked, still being set up (its lock file is empty
// until the lock is held), not ours (another user's, a symbolic link), or not of our naming.
//
// The owner removes its directory with everything in it when it goes out of scope; removal
// errors are ignored. Creation fails with "could not create <what> directory in <parent>:
// <reason>". Thread-safe: different objects share nothing.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "process/unique_fd.h"

namespace dr {

// The title runner's files.
inline constexpr std::string_view kTitleDirectoryPrefix = ".titles-";
// The segmented render's windows, or the file of a long filter graph.
inline constexpr std::string_view kRenderDirectoryPrefix = ".render-";

class WorkDirectory {
 public:
  // Creates "<prefix>XXXXXX" inside the directory of `output`, locked for this object's life.
  // `prefix` is one of the prefixes above; `what` names the directory in the error.
  [[nodiscard]] static std::expected<WorkDirectory, Error> CreateBeside(const std::string& output,
                                                                        std::string_view prefix,
                                                                        std::string_view what);

  WorkDirectory(WorkDirectory&& other) noexcept;
  WorkDirectory& operator=(WorkDirectory&&) = delete;
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  ~WorkDirectory();

  const std::string& path() const { return path_; }

 private:
  WorkDirectory(std::string path, UniqueFd lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  std::string path_;
  UniqueFd lock_;
};

// Removes the work directories in the directory of `output` that no live render owns; returns
// how many it removed. Never fails: what cannot be read or removed stays as it is.
std::size_t RemoveStaleWorkDirectories(const std::string& output);

// The directory part of an absolute path ("/" for a file in the root).
std::string parentDirectory(const std::string& path);

}  // namespace dr
