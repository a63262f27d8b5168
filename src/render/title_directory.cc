/*
 * Makes a uniquely named directory next to an output file and ties its lifetime to one movable
 * owner, whose destructor deletes it with its contents.
 */
#include "render/title_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace dr {

std::string parentDirectory(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::expected<TitleDirectory, Error> TitleDirectory::CreateBeside(const std::string& output,
                                                                  std::string_view prefix,
                                                                  std::string_view what) {
  const std::string parent = parentDirectory(output);
  // For a root parent the name is built without the parent's slash, so /a.mp4 gives
  // /.titles-XXXXXX and not a doubled slash.
  std::string name =
      (parent == "/" ? std::string() : parent) + "/" + std::string(prefix) + "XXXXXX";
  // mkdtemp creates the directory with mode 0700.
  if (::mkdtemp(name.data()) == nullptr) {
    // Kept at once, as building the message could change errno.
    const int err = errno;
    return Failf("could not create {} directory in {}: {}", what, parent, std::strerror(err));
  }
  return TitleDirectory(std::move(name));
}

// Empties the source, so its destructor returns early and leaves the directory to the new owner.
TitleDirectory::TitleDirectory(TitleDirectory&& other) noexcept
    : path_(std::exchange(other.path_, std::string())) {}

TitleDirectory::~TitleDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace dr
