// The local video file that a cut's thumbnail is taken from: a file below the uploads root
// when the media URL names one of at least 1 KiB, else a temporary download through the media
// store. Problems print one warning line and give an empty path; nothing fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "backend/store/media_store.h"

namespace dr {

// The original media URL inside a "video-proxy" or "audio-proxy" URL (its "url" query
// parameter); any other URL unchanged.
std::string extractOriginalUrlFromProxy(std::string_view url);

// A readable local copy of the video at `url`, or an empty path.
std::filesystem::path getVideoPath(std::string_view url, MediaDownloader* downloader);

}  // namespace dr
