// Motion titles: text clips that an outside title runner pre-renders into transparent MOV
// clips, which the encoder then overlays. The planner fills the list; the encoder run has the
// runner render it (render/title_pass.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dr {

// One title for the runner. Written to the runner as JSON with these keys in this order.
struct MotionTitle {
  bool plate = false;        // "Plate": dark text plate behind the text
  std::string text;          // "Text": trimmed content, one line, at most 120 bytes
  std::string entrance;      // "Entrance": "rise" or "slide"
  std::string color;         // "Color": "#rrggbb" as written
  std::string align;         // "Align": "center", "left" or "right"
  std::int64_t width = 0;    // "Width": output width in pixels
  std::int64_t height = 0;   // "Height": output height in pixels
  double size = 0;           // "Size": font size in output pixels
  double x = 0;              // "X": horizontal anchor, fraction of the width
  double y = 0;              // "Y": vertical centre, fraction of the height
  double duration = 0;       // "Duration": seconds
  double opacity = 0;        // "Opacity": 0..1
  double fade_in = 0;        // "FadeIn": seconds
  double fade_out = 0;       // "FadeOut": seconds
  friend bool operator==(const MotionTitle&, const MotionTitle&) = default;
};

// The ordered titles of one run; a title's position n names its file "motion-n.mov".
struct MotionPass {
  std::vector<MotionTitle> titles;

  // Files `title` at the end of the list and returns its (relative) file name.
  std::string add(MotionTitle title);
};

}  // namespace dr
