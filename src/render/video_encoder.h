// The platform's H.264 encoder options for the desktop render, chosen at build time.
//
// macOS renders through VideoToolbox (hardware, software fallback allowed); elsewhere there is
// no such encoder, so libx264 renders at the same bit rate and pixel format.
#pragma once

#include <string>
#include <vector>

namespace dr {

std::vector<std::string> desktopVideoEncoder();

}  // namespace dr
