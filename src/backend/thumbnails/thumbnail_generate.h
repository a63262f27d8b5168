// Generation of a cut's thumbnail: one JPEG frame taken from a local video with the ffmpeg
// program found through the search path (run through the process seam), written below the uploads root and handed to the
// media store.
//
// Fails with "failed to create cuts directory: ..." or "ffmpeg failed: ... - output: ...";
// a media store that refuses the file only prints a warning. The file appears under its final
// name only once complete.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/store/media_store.h"
#include "base/error.h"
#include "process/process.h"

namespace dr {

// "cut-<first 8 bytes of the id>-<unix seconds>.jpg". Bytes other than letters, digits, "-"
// and "_" become "_", so no identifier can add a directory to the name.
std::string cutThumbnailFileName(std::string_view cut_id, std::int64_t unix_seconds);

// Takes the frame at `seek_seconds` (negative: 0) of `video_path` and returns the thumbnail
// value "/images/cuts/<file name>". ffmpeg runs through `run`.
[[nodiscard]] std::expected<std::string, Error> generateVideoThumbnail(
    std::string_view cut_id, const std::filesystem::path& video_path, MediaDownloader* downloader,
    double seek_seconds, const ProcessRunner& run = RunProcess);

// Stores the generated file under `key` when there is a media store and a key; else succeeds.
[[nodiscard]] Status persistCutThumbnail(MediaDownloader* downloader, std::string_view key,
                                         const std::filesystem::path& local_path);

// The first executable regular file called `name` in the absolute directories of PATH.
[[nodiscard]] std::expected<std::filesystem::path, Error> lookPath(std::string_view name);

}  // namespace dr
