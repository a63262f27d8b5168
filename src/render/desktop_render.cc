#include "render/desktop_render.h"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "planner/planner.h"
#include "render/internal/encoder_run.h"
#include "render/internal/local_path.h"
#include "render/internal/segmented.h"
#include "render/media_probe.h"
#include "render/media_resolver.h"
#include "render/title_directory.h"
#include "render/title_pass.h"
#include "render/video_encoder.h"

namespace dr {
namespace {

// Each media input decodes on one thread: a render reads many inputs at once, and a decoder's
// own threads multiply its memory and its start-up time (decoding is bit-exact either way).
constexpr int kDecoderThreads = 1;

// The extension of the last path element is exactly ".mp4" (case matters).
bool hasMp4Extension(const std::string& path) {
  const std::string base = path.substr(path.find_last_of('/') + 1);
  const auto dot = base.find_last_of('.');
  return dot != std::string::npos && base.substr(dot) == ".mp4";
}

// One FFmpeg run for the whole cut; a graph too long for one argument goes through a file in a
// private directory beside the output.
Status renderSingle(const EncoderContext& encoder, FFmpegPlan plan) {
  std::optional<TitleDirectory> work;
  if (graphNeedsScript(plan)) {
    auto created = TitleDirectory::CreateBeside(plan.outputPath, ".render-", "render");
    if (!created) return Fail(created.error());
    work.emplace(std::move(*created));
  }
  auto args = argumentsWithGraph(plan, work ? work->path() : "", "graph");
  if (!args) return Fail(args.error());
  logPlannedRun(*args, plan.filters.size());
  return runEncoderStep(encoder, "", encoderCommand(*args), encoder.cancel, encoder.progressFd);
}

bool segments(const CutLayout& layout, const RenderTuning& tuning) {
  switch (tuning.mode) {
    case RenderTuning::Mode::kSingle:
      return false;
    case RenderTuning::Mode::kSegmented:
      return true;
    case RenderTuning::Mode::kAuto:
      break;
  }
  return shouldSegment(layout, tuning.bounds);
}

std::size_t concurrencyOf(const RenderTuning& tuning) {
  if (tuning.concurrency > 0) return tuning.concurrency;
  return windowConcurrency(std::thread::hardware_concurrency());
}

}  // namespace

Status renderDesktopCutWith(const ProcessRunner& run, const std::string& motion_runner,
                            const CancelToken& cancel, Cut cut,
                            const std::map<std::string, std::string>& sources,
                            const std::string& ffmpeg, const std::string& ffprobe,
                            const std::string& output, int progressFd, const RenderTuning& tuning) {
  if (!isAbsoluteLocalPath(ffmpeg) || !isAbsoluteLocalPath(ffprobe) ||
      !isAbsoluteLocalPath(output) || !hasMp4Extension(output)) {
    return Failf("desktop render requires absolute tool and MP4 output paths");
  }

  MotionPass titles;
  const MediaProbe probe{run, ffprobe, cancel};
  CutRenderInputs inputs;
  inputs.motion = motion_runner.empty() ? nullptr : &titles;
  inputs.resolve = [&sources](const std::string& id) { return resolveDesktopSource(sources, id); };
  inputs.resolveByID = true;
  inputs.hasAudio = [&probe](const std::string& path) { return probe.HasAudio(path); };
  inputs.describe = [&probe](const std::vector<std::string>& paths) {
    return probe.Describe(paths);
  };
  inputs.encoder = tuning.encoder ? *tuning.encoder : desktopVideoEncoder();
  inputs.localOnly = true;
  inputs.seekInputs = true;
  inputs.decoderThreads = kDecoderThreads;
  // The layout points into `cut`, which stays put from here on.
  auto layout = layoutCut(cut, inputs);
  if (!layout) return Fail(layout.error());

  // Removed on every way out from here on.
  std::optional<TitleDirectory> title_directory;
  if (!titles.titles.empty()) {
    auto created = TitleDirectory::CreateBeside(output);
    if (!created) return Fail(created.error());
    title_directory.emplace(std::move(*created));
    if (auto rendered = renderLocal(titles, cancel, title_directory->path(), motion_runner, run);
        !rendered) {
      return rendered;
    }
  }
  const std::string titlePath = title_directory ? title_directory->path() : "";
  const EncoderContext encoder{run, cancel, ffmpeg, progressFd};
  if (segments(*layout, tuning)) {
    return renderSegmented(encoder, SegmentedCut{*layout, inputs, output, titlePath, probe},
                           tuning.bounds, concurrencyOf(tuning));
  }
  FFmpegPlan plan = planPart(*layout, output, inputs);
  anchorTitles(plan, titlePath);
  const std::vector<std::string> clock = exactMovieClock(layout->fps);
  plan.output.container.insert(plan.output.container.end(), clock.begin(), clock.end());
  return renderSingle(encoder, std::move(plan));
}

Status RenderDesktopCut(const CancelToken& cancel, Cut cut,
                        const std::map<std::string, std::string>& sources,
                        const std::string& ffmpeg, const std::string& ffprobe,
                        const std::string& output, int progressFd) {
  const char* motion_runner = std::getenv("VANTORI_MOTION_RUNNER");
  return renderDesktopCutWith(RunProcess, motion_runner ? motion_runner : "", cancel,
                              std::move(cut), sources, ffmpeg, ffprobe, output, progressFd);
}

}  // namespace dr
