// The planner's debug events ("handlers.cut.build_ffmpeg_*"). Each function does nothing, and
// renders nothing, unless the debug log is on.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "cut/cut.h"
#include "diag/debug_log.h"
#include "grading/color_grading.h"
#include "planner/internal/input_walk.h"

namespace dr {

// Emits `event` under the tag "handlers." + event.
void handlerDebugLog(std::string_view event, std::initializer_list<DebugValue> kv);

void logOverview(const Cut& cut);
void logFormat(const VideoFormat& format);
void logFormatSelected(const VideoFormat& format);
void logVideoInput(int index, const Clip& clip, const std::string& path);
void logAudioInput(int index, const Clip& clip, const std::string& path, double volume);
void logSortedClips(const PlannedInputs& planned, double timelineDuration);
void logClipBeyondSource(int clipIndex, const Clip& clip, double lastVideoFrame);
void logCropSource(int clipIndex, const CropPosition& crop);
void logColorGrading(int clipIndex, const ColorGradingSettings& settings);
void logFinal(const std::vector<std::string>& args, std::size_t filterCount);

}  // namespace dr
