// The text pass: every visible clip of the "text" and "overlay" tracks becomes a drawtext filter
// on top of the video stream, or, when a title runner is configured and the clip fits its
// envelope, a pre-rendered title input overlaid at the clip's start.
#include <fmt/format.h>

#include "planner/drawtext_filter.h"
#include "planner/fonts.h"
#include "planner/plan_state.h"
#include "planner/text_clip.h"
#include "planner/titles.h"
#include "planner/titles_path.h"

namespace dr {
namespace {

bool isTextTrack(const Track& track) {
  return (track.kind == "text" || track.kind == "overlay") && !track.hidden.value_or(false);
}

std::string fontFileFor(const CutRenderInputs& inputs, const json::Object* style) {
  if (inputs.resolveFont) return inputs.resolveFont(style);
  return resolveDrawTextFontFile(style);
}

// Advances the top of the video stream to the overlay just appended.
void advanceOverlay(PlanState& state) {
  state.videoOutputLabel = fmt::format("outv_text_{}", state.textOverlayIndex);
  ++state.textOverlayIndex;
}

void appendOverlay(const TextOverlay& overlay, const CutRenderInputs& inputs, PlanState& state) {
  const TextClipFields& clip = overlay.fields;
  if (!inPlannedWindow(state, clip.start, clip.start + clip.duration)) return;
  if (overlay.titleName.empty()) {
    state.filters.push_back(drawTextFilter(clip, overlay.path, overlay.fontFile,
                                           state.textOverlayIndex, state.videoOutputLabel));
  } else {
    const int input = appendEncoderInput(inputs, overlay.titleName, state, PlanInput::Kind::kTitle);
    state.filters.push_back(
        titleOverlayFilter(input, clip, state.textOverlayIndex, state.videoOutputLabel));
  }
  advanceOverlay(state);
}

// The clip's overlay, or none when it draws nothing. A title is filed when it is read, so that
// titles keep their numbers in every run of the render.
[[nodiscard]] std::expected<std::optional<TextOverlay>, Error> readOverlay(
    const Clip& clip, double referenceHeight, const CutRenderInputs& inputs,
    const VideoFormat& format, std::int64_t fps) {
  if (clip.hidden.value_or(false)) return std::nullopt;
  auto fields = readTextClip(clip, static_cast<double>(format.height), referenceHeight);
  if (!fields.has_value()) return std::nullopt;
  auto path = titlePath(clip);
  if (!path) return std::unexpected(path.error());
  const MotionTitleContext context{
      .titles = inputs.motion,
      .has_path = path->has_value(),
      .fps = fps,
      .width = format.width,
      .height = format.height,
  };
  TextOverlay overlay{std::move(*fields), std::move(*path), "", ""};
  if (qualifiesAsMotionTitle(overlay.fields, context)) {
    overlay.titleName =
        inputs.motion->add(makeMotionTitle(overlay.fields, format.width, format.height));
  } else {
    overlay.fontFile = fontFileFor(inputs, overlay.fields.style);
  }
  return overlay;
}

}  // namespace

std::expected<std::vector<TextOverlay>, Error> layoutTextOverlays(const Cut& cut,
                                                                  const CutRenderInputs& inputs,
                                                                  const VideoFormat& format,
                                                                  std::int64_t fps) {
  std::vector<TextOverlay> overlays;
  const auto& timeline = cut.data.timeline;
  if (!timeline.has_value() || !timeline->tracks.has_value()) return overlays;
  const double referenceHeight = timelineReferenceHeight(cut);
  for (const Track& track : *timeline->tracks) {
    if (!isTextTrack(track) || !track.clips.has_value()) continue;
    for (const Clip& clip : *track.clips) {
      auto overlay = readOverlay(clip, referenceHeight, inputs, format, fps);
      if (!overlay) return std::unexpected(std::move(overlay.error()));
      if (*overlay) overlays.push_back(std::move(**overlay));
    }
  }
  return overlays;
}

void appendOverlays(const std::vector<TextOverlay>& overlays, const CutRenderInputs& inputs,
                    PlanState& state) {
  for (const TextOverlay& overlay : overlays) appendOverlay(overlay, inputs, state);
}

Status appendTextOverlays(const Cut& cut, const CutRenderInputs& inputs, PlanState& state) {
  auto overlays = layoutTextOverlays(cut, inputs, state.format, state.fps);
  if (!overlays) return std::unexpected(std::move(overlays.error()));
  appendOverlays(*overlays, inputs, state);
  return {};
}

}  // namespace dr
