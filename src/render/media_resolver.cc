/*
 * Looks up an identifier's path and checks its form first, then the file on disk.
 */
#include "render/media_resolver.h"

#include <sys/stat.h>

#include "base/strings.h"
#include "planner/planner.h"
#include "render/internal/local_path.h"

namespace dr {

std::expected<std::string, Error> resolveDesktopSource(
    const std::map<std::string, std::string>& sources, const std::string& id) {
  const auto found = sources.find(id);
  // An unknown identifier becomes an empty path, which the next check refuses.
  const std::string path = found == sources.end() ? std::string() : found->second;
  if (!isAbsoluteLocalPath(path) || desktopInputFormat(path).empty()) {
    return Failf("source {} needs a local file", OneLineText(id));
  }
  struct stat info {};
  // stat follows links, so a dangling link fails here.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
    return Failf("source {} is missing or unreadable", OneLineText(id));
  }
  return path;
}

}  // namespace dr
