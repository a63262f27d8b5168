// The header of a QuickTime or MP4 file, read in this process: whether the file has a sound track
// and where its first video track's last frame starts, as FFmpeg's demuxer will time it. A short
// render asks this instead of starting ffprobe.
//
// Only plain files are answered: a "moov" box of at most kMaxMovieBox bytes, not fragmented,
// each track at most one edit that starts at or after its media's start, a video track without
// composition offsets unless an edit places its first frame. Anything else, and any file that
// cannot be read or holds boxes that do not fit, gives none: the caller then asks ffprobe.
// Bounded in what it reads; never fails otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "planner/planner.h"

namespace dr {

inline constexpr std::uint64_t kMaxMovieBox = 64 << 20;

std::optional<MediaFacts> readMovieHeader(const std::string& path);

// The same from the body of the file's "moov" box.
std::optional<MediaFacts> parseMovieBox(std::string_view moov);

}  // namespace dr
