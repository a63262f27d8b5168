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

// Files the title even when a window does not show it, so that titles keep their numbers.
void appendTitle(const TextClipFields& clip, const CutRenderInputs& inputs, PlanState& state) {
  const std::string name =
      inputs.motion->add(makeMotionTitle(clip, state.format.width, state.format.height));
  if (!inPlannedWindow(state, clip.start, clip.start + clip.duration)) return;
  const int input = appendEncoderInput(inputs, name, state, PlanInput::Kind::kTitle);
  state.filters.push_back(
      titleOverlayFilter(input, clip, state.textOverlayIndex, state.videoOutputLabel));
  advanceOverlay(state);
}

void appendDrawText(const TextClipFields& clip, const std::optional<TitlePath>& path,
                    const CutRenderInputs& inputs, PlanState& state) {
  state.filters.push_back(drawTextFilter(clip, path, fontFileFor(inputs, clip.style),
                                         state.textOverlayIndex, state.videoOutputLabel));
  advanceOverlay(state);
}

[[nodiscard]] Status appendClip(const Clip& clip, double referenceHeight,
                                const CutRenderInputs& inputs, PlanState& state) {
  if (clip.hidden.value_or(false)) return {};
  const auto fields = readTextClip(clip, static_cast<double>(state.format.height), referenceHeight);
  if (!fields.has_value()) return {};
  auto path = titlePath(clip);
  if (!path) return std::unexpected(path.error());
  const MotionTitleContext context{
      .titles = inputs.motion,
      .has_path = path->has_value(),
      .fps = state.fps,
      .width = state.format.width,
      .height = state.format.height,
  };
  if (qualifiesAsMotionTitle(*fields, context)) {
    appendTitle(*fields, inputs, state);
    return {};
  }
  if (inPlannedWindow(state, fields->start, fields->start + fields->duration)) {
    appendDrawText(*fields, *path, inputs, state);
  }
  return {};
}

}  // namespace

Status appendTextOverlays(const Cut& cut, const CutRenderInputs& inputs, PlanState& state) {
  const auto& timeline = cut.data.timeline;
  if (!timeline.has_value() || !timeline->tracks.has_value()) return {};
  const double referenceHeight = timelineReferenceHeight(cut);
  for (const Track& track : *timeline->tracks) {
    if (!isTextTrack(track) || !track.clips.has_value()) continue;
    for (const Clip& clip : *track.clips) {
      if (Status s = appendClip(clip, referenceHeight, inputs, state); !s) return s;
    }
  }
  return {};
}

}  // namespace dr
