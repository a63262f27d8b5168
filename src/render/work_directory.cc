#include "render/work_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace dr {
namespace {

constexpr const char* kOwnerFile = ".owner";
// mkdtemp's random part: six letters or digits.
constexpr std::size_t kRandomPart = 6;

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A name that one of our work directories could have.
bool isWorkDirectoryName(std::string_view name) {
  for (std::string_view prefix : {kTitleDirectoryPrefix, kRenderDirectoryPrefix}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view random = name.substr(prefix.size());
    return random.size() == kRandomPart && std::ranges::all_of(random, isAsciiAlnum);
  }
  return false;
}

int lockWaitingOutSignals(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The lock file of a new directory, locked, then marked with our pid: a lock file with content
// is one whose owner held the lock.
std::expected<UniqueFd, int> lockNewDirectory(const std::string& directory) {
  const std::string file = directory + "/" + kOwnerFile;
  UniqueFd lock(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.valid()) return std::unexpected(errno);
  // Blocks only while a sweep looks at the still empty file.
  if (lockWaitingOutSignals(lock.get(), LOCK_EX) != 0) return std::unexpected(errno);
  const std::string mark = std::to_string(::getpid()) + "\n";
  ssize_t written;
  do {
    written = ::write(lock.get(), mark.data(), mark.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return std::unexpected(errno);
  if (static_cast<std::size_t>(written) != mark.size()) return std::unexpected(ENOSPC);
  return lock;
}

// True when `name` in `parent` is a work directory of ours whose owner is gone; `lock` then
// holds its lock, so no second sweep removes it at the same time.
bool isStale(int parent, const char* name, UniqueFd& lock) {
  UniqueFd directory(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.valid()) return false;
  struct stat dir_stat {};
  if (::fstat(directory.get(), &dir_stat) != 0 || dir_stat.st_uid != ::geteuid()) return false;
  // No lock file: being set up (or its owner died in the moment before it made one).
  lock = UniqueFd(::openat(directory.get(), kOwnerFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!lock.valid()) return false;
  if (lockWaitingOutSignals(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;  // owner alive
  struct stat held {};
  struct stat named {};
  if (::fstat(lock.get(), &held) != 0 || held.st_size == 0) return false;  // owner setting up
  // The owner may have removed its directory between our open and our lock.
  if (::fstatat(directory.get(), kOwnerFile, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// `name` inside the directory `parent` ("/" included).
std::string inDirectory(const std::string& parent, std::string_view name) {
  return (parent == "/" ? std::string() : parent) + "/" + std::string(name);
}

}  // namespace

std::string parentDirectory(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::expected<WorkDirectory, Error> WorkDirectory::CreateBeside(const std::string& output,
                                                                std::string_view prefix,
                                                                std::string_view what) {
  const std::string parent = parentDirectory(output);
  std::string name = inDirectory(parent, std::string(prefix) + "XXXXXX");
  const auto failed = [&](int err) {
    return Failf("could not create {} directory in {}: {}", what, parent, std::strerror(err));
  };
  // mkdtemp creates the directory with mode 0700.
  if (::mkdtemp(name.data()) == nullptr) return failed(errno);
  auto lock = lockNewDirectory(name);
  if (!lock) {
    std::error_code ignored;
    std::filesystem::remove_all(name, ignored);
    return failed(lock.error());
  }
  return WorkDirectory(std::move(name), std::move(*lock));
}

WorkDirectory::WorkDirectory(WorkDirectory&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), lock_(std::move(other.lock_)) {}

WorkDirectory::~WorkDirectory() {
  if (path_.empty()) return;
  // Removed while still locked: a sweep never sees it half removed and unowned.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::size_t RemoveStaleWorkDirectories(const std::string& output) {
  const std::string parent = parentDirectory(output);
  DIR* listing = ::opendir(parent.c_str());
  if (listing == nullptr) return 0;
  std::vector<std::string> stale;
  std::vector<UniqueFd> locks;
  while (const dirent* entry = ::readdir(listing)) {
    if (!isWorkDirectoryName(entry->d_name)) continue;
    UniqueFd lock;
    if (!isStale(::dirfd(listing), entry->d_name, lock)) continue;
    stale.push_back(inDirectory(parent, entry->d_name));
    locks.push_back(std::move(lock));
  }
  ::closedir(listing);
  std::size_t removed = 0;
  for (const std::string& directory : stale) {
    std::error_code error;
    std::filesystem::remove_all(directory, error);
    if (!error) ++removed;
  }
  return removed;
}

}  // namespace dr
