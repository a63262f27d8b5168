/*
 * Computes the numbers and expression strings that place, size, move and fade drawn text. Sizes
 * are scaled from a reference height to the output frame and then clamped. Positions, the entrance
 * and alpha come back as text for FFmpeg to evaluate, in which t is the time and w, h, text_w and
 * text_h are the frame and text sizes. The functions keep no state and can be called in any order.
 */
#include "planner/text_layout.h"

#include <fmt/format.h>

#include <algorithm>

namespace dr {
namespace {

constexpr double kMaxReferenceHeight = 480;
constexpr double kMinLayoutScale = 0.1;
constexpr double kMinFontSize = 10;
constexpr double kMaxFontSize = 65535;
constexpr double kMinScale = 0.1;
constexpr double kMaxScale = 4;
constexpr double kOpaque = 0.9999;
constexpr double kMaxEntranceSeconds = 0.5;
constexpr double kMinEntranceSeconds = 0.001;

// At least one fade must be positive: the last return assumes a fade-out and divides by it. The
// nested conditions are tested in time order, so each branch can rely on the earlier limits having
// passed.
std::string fadeCore(double start, double end, double fadeIn, double fadeOut) {
  if (fadeIn > 0 && fadeOut > 0) {
    return fmt::format(
        "if(lt(t,{:.3f}),0,if(lt(t,{:.3f}),(t-{:.3f})/{:.3f},if(lt(t,{:.3f}),1,"
        "if(lt(t,{:.3f}),({:.3f}-t)/{:.3f},0))))",
        start, start + fadeIn, start, fadeIn, end - fadeOut, end, end, fadeOut);
  }
  if (fadeIn > 0) {
    return fmt::format("if(lt(t,{:.3f}),0,if(lt(t,{:.3f}),(t-{:.3f})/{:.3f},1))", start,
                       start + fadeIn, start, fadeIn);
  }
  return fmt::format("if(lt(t,{:.3f}),1,if(lt(t,{:.3f}),({:.3f}-t)/{:.3f},0))", end - fadeOut, end,
                     end, fadeOut);
}

}  // namespace

double drawTextLayoutScale(double outputHeight, double timelineHeight) {
  const double reference = timelineHeight > 0 && timelineHeight < kMaxReferenceHeight
                               ? timelineHeight
                               : kMaxReferenceHeight;
  return std::max(kMinLayoutScale, outputHeight / reference);
}

double resolveDrawTextFontSize(double fontSize, double scale, double outputHeight,
                               double timelineHeight) {
  const double layoutScale = drawTextLayoutScale(outputHeight, timelineHeight);
  // The floor of 10 applies before the scale, and the clamp below applies again after it: 48 at
  // scale 0.01 becomes 48 * 0.1 = 4.8, which ends as 10.
  const double documentSize =
      std::max(kMinFontSize, fontSize) * std::max(kMinScale, std::min(kMaxScale, scale));
  // FreeType sets at most 65535 pixels; a larger or overflowing size (1e308 gives inf, which
  // FFmpeg refuses) is held there.
  return std::clamp(layoutScale * documentSize, kMinFontSize, kMaxFontSize);
}

double positionFraction(double percent) { return std::clamp(percent, 0.0, 100.0) / 100; }

std::string horizontalPosition(std::string_view align, double px) {
  if (align == "left") return fmt::format("(w*{:.4f})", px);
  if (align == "right") return fmt::format("(w*{:.4f}-text_w)", px);
  return fmt::format("(w*{:.4f}-text_w/2)", px);
}

std::string verticalPosition(double py) { return fmt::format("(h*{:.4f}-text_h/2)", py); }

std::string entranceOffset(double start, double in, double duration) {
  const double from = start - in;
  const double seconds =
      std::max(kMinEntranceSeconds, std::min(kMaxEntranceSeconds, (duration + in) * 0.5));
  // The parentheses around the start keep a negative value valid after the minus sign. The inner
  // max holds the offset at 0 once the entrance is over; without it the square would grow again.
  return fmt::format("(h/20*max(0,1-(t-({:.6f}))/{:.6f})^2)", from, seconds);
}

std::string buildDrawTextAlphaExpression(double start, double duration, double opacity,
                                         double fadeIn, double fadeOut) {
  const double d = std::max(0.0, duration);
  if (d <= 0) return "";
  const double s = std::max(0.0, start);
  const double op = std::clamp(opacity, 0.0, 1.0);
  double fi = std::clamp(fadeIn, 0.0, d);
  double fo = std::clamp(fadeOut, 0.0, d);
  if (fi + fo > d) {
    // Both fades shrink by the same factor, which keeps their ratio. Two fades of 1.5 in a clip of
    // 2 seconds are multiplied by 2/3 and become 1 each.
    const double shrink = d / (fi + fo);
    fi *= shrink;
    fo *= shrink;
  }
  if (op >= kOpaque && fi <= 0 && fo <= 0) return "";
  if (fi <= 0 && fo <= 0) return fmt::format("{:.4f}", op);
  return fmt::format("{:.4f}*({})", op, fadeCore(s, s + d, fi, fo));
}

}  // namespace dr
