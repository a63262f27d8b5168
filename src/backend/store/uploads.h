// The uploads root on the local disk and the checks that keep files inside a directory.
//
// The uploads root is UPLOADS_PATH (or "uploads" when unset or empty) taken as an absolute
// path; it is read on every call.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace dr {

// The absolute uploads root.
std::filesystem::path UploadsRoot();

// The lexically normal form of `path` without a trailing separator ("a/./b/" is "a/b").
std::filesystem::path cleanPath(const std::filesystem::path& path);

// The absolute, clean form of `path` without a trailing separator; empty when the current
// directory cannot be read.
std::filesystem::path absoluteClean(const std::filesystem::path& path);

// True when `path`, made absolute and cleaned, is `root` or lies below it, also after
// resolving the symbolic links of its existing part. `root` must be absolute and clean.
bool isWithinDirectory(const std::filesystem::path& path, const std::filesystem::path& root);

// Who may read a file made by createUniqueFile: only its owner (mode 0600), or everyone the
// process's umask allows, like any normally created file (0644 under umask 022). Files that are
// renamed into a served place are kShared, so a web server running as another user reads them.
enum class FileAccess { kPrivate, kShared };

// Creates `dir` when missing and a new empty file "<prefix>XXXXXX<suffix>" in it (XXXXXX
// replaced by a unique text). Fails with "create <path>: <reason>".
[[nodiscard]] std::expected<std::filesystem::path, Error> createUniqueFile(
    const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix,
    FileAccess access = FileAccess::kPrivate);

}  // namespace dr
