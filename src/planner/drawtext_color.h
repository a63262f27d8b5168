// Translation of document colours into FFmpeg colours for drawtext options.
//
// Results are always safe to write unquoted into a filter option: "rgb()"/"rgba()" and "#"
// forms become "0xRRGGBB[AA]" or "0xRRGGBB@A", plain colour names pass, anything else is white.
#pragma once

#include <string>
#include <string_view>

namespace dr {

// "rgb(r,g,b)" / "rgba(r,g,b,a)" (any case, spaces allowed) -> "0xRRGGBB@a.aaaa";
// "#rgb" -> "0xRRGGBB"; "#rrggbb" / "#rrggbbaa" -> upper-cased hex; a name of ASCII letters,
// optionally with "@" and a decimal alpha, unchanged; blank or anything else -> "white".
std::string resolveDrawTextColor(std::string_view rawColor);

}  // namespace dr
