#include "render/desktop_render.h"

#include <fmt/format.h>

#include <cstdlib>
#include <future>
#include <optional>

#include "planner/planner.h"
#include "process/cpu_count.h"
#include "render/encoder_fallback.h"
#include "render/encoder_probe.h"
#include "render/internal/encoder_run.h"
#include "render/internal/local_path.h"
#include "render/internal/segmented.h"
#include "render/media_probe.h"
#include "render/media_resolver.h"
#include "render/title_pass.h"
#include "render/video_encoder.h"
#include "render/work_directory.h"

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
// private directory beside the output. A run that fails on the GPU is made again on the
// software encoder.
Status renderSingle(const EncoderContext& encoder, const FFmpegPlan& plan) {
  std::optional<WorkDirectory> work;
  if (graphNeedsScript(plan)) {
    auto created = WorkDirectory::CreateBeside(plan.outputPath, kRenderDirectoryPrefix, "render");
    if (!created) return Fail(created.error());
    work.emplace(std::move(*created));
  }
  const auto encode = [&](const VideoEncoder& video, const std::string& graph) -> Status {
    FFmpegPlan encoded = plan;
    useVideoEncoder(encoded, video);
    auto args = argumentsWithGraph(encoded, work ? work->path() : "", graph);
    if (!args) return Fail(args.error());
    logPlannedRun(*args, encoded.filters.size());
    return runEncoderStep(encoder, "", encoderCommand(*args), encoder.cancel, encoder.progressFd);
  };
  Status done = encode(encoder.video, "graph");
  if (!fallsBack(encoder.video, done, encoder.cancel, "")) return done;
  return encode(*fallbackVideoEncoder(encoder.video), "graph-software");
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
  return windowConcurrency(UsableCpuCount());
}

// The video encoder, chosen beside the planning: a probe that the cache cannot answer starts
// FFmpeg a few times. The answer is awaited when the encode is about to start.
std::future<VideoEncoderChoice> chooseEncoderBeside(const ProcessRunner& run,
                                                    const std::string& ffmpeg,
                                                    const CancelToken& cancel,
                                                    const RenderTuning& tuning) {
  if (tuning.encoder) {
    return std::async(std::launch::deferred, [options = *tuning.encoder] {
      return VideoEncoderChoice{{.options = options}, "set by the render's caller"};
    });
  }
  if (!tuning.probe) {
    return std::async(std::launch::deferred, [] {
      return VideoEncoderChoice{platformVideoEncoder(kThisPlatform), "nothing probed"};
    });
  }
  return std::async(std::launch::async, [&run, &ffmpeg, &cancel, settings = *tuning.probe] {
    return chooseVideoEncoder(run, ffmpeg, cancel, settings);
  });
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
  // What an earlier render killed outright left beside this output.
  RemoveStaleWorkDirectories(output);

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
  // Planned with the platform's encoder; the chosen one takes its place in each run's plan.
  inputs.encoder = tuning.encoder ? *tuning.encoder : platformVideoEncoder(kThisPlatform).options;
  inputs.localOnly = true;
  inputs.seekInputs = true;
  inputs.decoderThreads = kDecoderThreads;
  std::future<VideoEncoderChoice> choosing = chooseEncoderBeside(run, ffmpeg, cancel, tuning);
  // The layout points into `cut`, which stays put from here on.
  auto layout = layoutCut(cut, inputs);
  if (!layout) return Fail(layout.error());

  // Removed on every way out from here on.
  std::optional<WorkDirectory> title_directory;
  if (!titles.titles.empty()) {
    auto created = WorkDirectory::CreateBeside(output, kTitleDirectoryPrefix, "title");
    if (!created) return Fail(created.error());
    title_directory.emplace(std::move(*created));
    if (auto rendered = renderLocal(titles, cancel, title_directory->path(), motion_runner, run);
        !rendered) {
      return rendered;
    }
  }
  const std::string titlePath = title_directory ? title_directory->path() : "";
  const VideoEncoderChoice video = choosing.get();
  logVideoEncoderChoice(video);
  const EncoderContext encoder{run, cancel, ffmpeg, progressFd, video.encoder};
  if (segments(*layout, tuning)) {
    return renderSegmented(encoder, SegmentedCut{*layout, inputs, output, titlePath, probe},
                           tuning.bounds, windowsWithin(concurrencyOf(tuning), video.encoder));
  }
  FFmpegPlan plan = planPart(*layout, output, inputs);
  anchorTitles(plan, titlePath);
  const std::vector<std::string> clock = exactMovieClock(layout->fps);
  plan.output.container.insert(plan.output.container.end(), clock.begin(), clock.end());
  return renderSingle(encoder, plan);
}

Status RenderDesktopCut(const CancelToken& cancel, Cut cut,
                        const std::map<std::string, std::string>& sources,
                        const std::string& ffmpeg, const std::string& ffprobe,
                        const std::string& output, int progressFd) {
  const char* motion_runner = std::getenv("VANTORI_MOTION_RUNNER");
  RenderTuning tuning;
  tuning.probe = encoderProbeSettingsFromEnvironment();
  return renderDesktopCutWith(RunProcess, motion_runner ? motion_runner : "", cancel,
                              std::move(cut), sources, ffmpeg, ffprobe, output, progressFd, tuning);
}

}  // namespace dr
