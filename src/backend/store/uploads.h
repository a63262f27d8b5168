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

// The absolute, clean form of `path` without a trailing separator; empty when the current
// directory cannot be read.
std::filesystem::path absoluteClean(const std::filesystem::path& path);

// True when `path`, made absolute and cleaned, is `root` or lies below it, also after
// resolving the symbolic links of its existing part. `root` must be absolute and clean.
bool isWithinDirectory(const std::filesystem::path& path, const std::filesystem::path& root);

// Creates `dir` when missing and a new empty file "<prefix>XXXXXX<suffix>" in it (XXXXXX
// replaced by a unique text). Fails with "create <path>: <reason>".
[[nodiscard]] std::expected<std::filesystem::path, Error> createUniqueFile(
    const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix);

}  // namespace dr
