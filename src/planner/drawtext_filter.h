// One drawn text clip as a drawtext filter chain of the graph.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "planner/text_clip.h"
#include "planner/titles_path.h"

namespace dr {

// "[videoLabel]drawtext=...[outv_text_<overlayIndex>]" for the clip: its content, size,
// colour, position (moved along `path` when there is one, displaced by a "rise"/"slide"
// entrance), its time window, plate, font file (when not empty), outline, shadow and opacity.
std::string drawTextFilter(const TextClipFields& clip, const std::optional<TitlePath>& path,
                           std::string_view fontFile, int overlayIndex,
                           std::string_view videoLabel);

}  // namespace dr
