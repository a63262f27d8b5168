// Where cut thumbnails and the videos they are taken from live on the local disk, and the
// checks that keep every read and removal inside the uploads root.
//
// The uploads root is the store's (backend/store/uploads.h). A path that would leave the root,
// lexically or through a symbolic link, comes back empty and is never touched, whatever the URL
// or stored value holds.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/store/uploads.h"
#include "base/error.h"

namespace dr {

// Temporary downloads: <root>/temp.
std::filesystem::path uploadsTempDir();
// Generated thumbnails: <root>/images/cuts.
std::filesystem::path cutThumbnailDir();

// The local file that a media URL names below the uploads root, or an empty path.
std::filesystem::path convertURLToFilePath(std::string_view url);

// The storage key ("images/cuts/...") of a stored thumbnail value, or "" when it is not one.
std::string cutThumbnailStorageKey(std::string_view thumbnail);

// The local file of a stored thumbnail value below the uploads root, or an empty path.
std::filesystem::path thumbnailLocalPath(std::string_view thumbnail);

// Removes `video_path` when it lies in the temporary download directory; never anything else.
// Prints a warning when the removal fails for another reason than a missing file.
void removeTempVideoIfNeeded(const std::filesystem::path& video_path);

}  // namespace dr
