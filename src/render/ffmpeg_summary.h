// The one-line summary of FFmpeg's diagnostics that an encoder failure carries.
//
// The last five non-blank lines, each trimmed, joined with " | ", and cut to the last 400
// bytes (the cut may fall inside a multi-byte character). Empty when there is nothing to show.
#pragma once

#include <string>
#include <string_view>

namespace dr {

std::string summarizeFFmpegOutput(std::string_view text);

}  // namespace dr
