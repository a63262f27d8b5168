// The fields of a text clip that the text pass reads, with their defaults and limits applied.
//
// Numbers are read with mapNumber and strings with mapString, so unreadable values count as
// absent. The map pointers point into the clip and live as long as it does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cut/cut.h"
#include "json/value.h"

namespace dr {

// The style "backgroundColor" that asks for the dark plate behind the text.
inline constexpr std::string_view kTextPlateColor = "#101016eb";

struct TextClipFields {
  std::string content;                      // "content", trimmed, never empty
  const json::Object* style = nullptr;      // text "style", when an object
  const json::Object* animation = nullptr;  // text "animation", when an object
  const json::Object* transform = nullptr;  // the clip's transform map
  double start = 0;                         // as stored
  double in = 0;                            // as stored
  double duration = 0;                      // clipDuration, > 0
  double layout_scale = 1;                  // output pixels per document pixel
  double size = 0;                          // font size in output pixels
  std::string align;                        // style "align", lower-cased, default "center"
  std::string motion;                       // style "motion", default "none"
  double x = 0.5;                           // transform "x" as a fraction of the width
  double y = 0.5;                           // transform "y" as a fraction of the height
  double opacity = 1;                       // transform "opacity"
  double fade_in = 0;                       // animation "fadeIn", seconds
  double fade_out = 0;                      // animation "fadeOut", seconds
};

// The timeline height when positive, else 1080.
double timelineReferenceHeight(const Cut& cut);

// The clip's fields for an output frame of `outputHeight`; nullopt when the clip has no length
// or no content, and so is not drawn.
std::optional<TextClipFields> readTextClip(const Clip& clip, double outputHeight,
                                           double referenceHeight);

}  // namespace dr
