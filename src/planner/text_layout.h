// Size, position, entrance and opacity of drawn text, as drawtext option values.
//
// Document sizes are measured against a reference height of at most 480 pixels; positions are
// percentages of the frame; times are seconds of the output timeline.
#pragma once

#include <string>
#include <string_view>

namespace dr {

// Output pixels per document pixel: outputHeight / reference, at least 0.1, where the
// reference is timelineHeight when 0 < timelineHeight < 480 and 480 otherwise.
double drawTextLayoutScale(double outputHeight, double timelineHeight);

// The font size in output pixels: 10 to 65535, from a document size of at least 10 times the
// clip's scale limited to [0.1, 4].
double resolveDrawTextFontSize(double fontSize, double scale, double outputHeight,
                               double timelineHeight);

// A position percentage clamped to [0, 100], as a fraction.
double positionFraction(double percent);

// drawtext "x" for an anchor at fraction px: the text's left edge ("left"), right edge
// ("right") or centre (anything else) sits there.
std::string horizontalPosition(std::string_view align, double px);
// drawtext "y": the text's vertical centre sits at fraction py.
std::string verticalPosition(double py);

// The displacement of a "rise"/"slide" entrance: h/20 easing quadratically to 0 over
// min(0.5, (duration + in) / 2) seconds (at least 1 ms) from the clip's untrimmed start.
std::string entranceOffset(double start, double in, double duration);

// drawtext "alpha" for a clip shown from start for duration seconds at `opacity` with linear
// fades; fades longer than the clip are scaled to meet. Empty when fully opaque throughout.
std::string buildDrawTextAlphaExpression(double start, double duration, double opacity,
                                         double fadeIn, double fadeOut);

}  // namespace dr
