// Where cut thumbnails and the videos they are taken from live on the local disk, and the
// checks that keep every read and removal inside the uploads root.
//
// The uploads root is UPLOADS_PATH (or "uploads" when unset or empty) taken as an absolute
// path; it is read on every call. A path that would leave the root, lexically or through a
// symbolic link, comes back empty and is never touched, whatever the URL or stored value holds.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dr {

// The absolute uploads root.
std::filesystem::path UploadsRoot();
// Temporary downloads: <root>/temp.
std::filesystem::path uploadsTempDir();
// Generated thumbnails: <root>/images/cuts.
std::filesystem::path cutThumbnailDir();

// True when `path`, made absolute and cleaned, is `root` or lies below it, also after
// resolving the symbolic links of its existing part. `root` must be absolute and clean.
bool isWithinDirectory(const std::filesystem::path& path, const std::filesystem::path& root);

// The local file that a media URL names below the uploads root, or an empty path.
std::filesystem::path convertURLToFilePath(std::string_view url);

// The storage key ("images/cuts/...") of a stored thumbnail value, or "" when it is not one.
std::string cutThumbnailStorageKey(std::string_view thumbnail);

// The local file of a stored thumbnail value below the uploads root, or an empty path.
std::filesystem::path thumbnailLocalPath(std::string_view thumbnail);

// Who may read a file made by createUniqueFile: only its owner (mode 0600), or everyone the
// process's umask allows, like any normally created file (0644 under umask 022). Files that are
// renamed into a served place are kShared, so a web server running as another user reads them.
enum class FileAccess { kPrivate, kShared };

// Creates `dir` when missing and a new empty file "<prefix>XXXXXX<suffix>" in it (XXXXXX
// replaced by a unique text). Fails with "create <path>: <reason>".
[[nodiscard]] std::expected<std::filesystem::path, Error> createUniqueFile(
    const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix,
    FileAccess access = FileAccess::kPrivate);

// Removes `video_path` when it lies in the temporary download directory; never anything else.
// Prints a warning when the removal fails for another reason than a missing file.
void removeTempVideoIfNeeded(const std::filesystem::path& video_path);

}  // namespace dr
