#include "render/internal/segmented.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

#include "diag/debug_log.h"
#include "process/unique_fd.h"
#include "render/bounded_command_output.h"
#include "render/encoder_fallback.h"
#include "render/ffmpeg_summary.h"
#include "render/progress_merge.h"
#include "render/work_directory.h"

namespace dr {
namespace {

// MAX_ARG_STRLEN is 128 KiB; a graph this long goes through a file instead.
constexpr std::size_t kGraphScriptAbove = 96 * 1024;

// One FFmpeg run of the render.
struct Job {
  std::string step;  // names the run in an error
  std::vector<std::string> args;
  // Window number for progress, or none.
  std::optional<std::size_t> part;
  // The job starts once the jobs before this index in the list have ended.
  std::size_t after = 0;
  // A window on the GPU: the same run on the software encoder (empty otherwise).
  std::vector<std::string> softwareArgs{};
};

// A cancellation token for the runs of one render: cancelled when the caller's token is, or
// when one run fails, so that its siblings stop at once.
class RunGroup {
 public:
  explicit RunGroup(const CancelToken& parent) : parent_(parent) {
    int fds[2];
    // Without a pipe (no descriptors left) the group still stops on a failing run, and the
    // caller's cancellation reaches each run when it ends.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      stop_read_ = UniqueFd(fds[0]);
      stop_write_ = UniqueFd(fds[1]);
      watcher_ = std::thread([this] { Watch(); });
    }
  }
  ~RunGroup() {
    if (!watcher_.joinable()) return;
    const char byte = 0;
    (void)!::write(stop_write_.get(), &byte, 1);
    watcher_.join();
  }
  RunGroup(const RunGroup&) = delete;
  RunGroup& operator=(const RunGroup&) = delete;

  const CancelToken& token() const { return token_; }

 private:
  void Watch() {
    pollfd fds[2] = {{stop_read_.get(), POLLIN, 0}, {parent_.WaitFd(), POLLIN, 0}};
    const nfds_t count = parent_.WaitFd() >= 0 ? 2 : 1;
    for (;;) {
      const int n = ::poll(fds, count, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || fds[0].revents != 0) return;
      if (count == 2 && fds[1].revents != 0) {
        token_.Cancel();
        return;
      }
    }
  }

  const CancelToken& parent_;
  CancelToken token_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::thread watcher_;
};

// Runs one job; its progress, when it has a part, goes through `progress`.
Status runJob(const EncoderContext& encoder, const Job& job, const CancelToken& cancel,
              ProgressMerge& progress) {
  if (debugEnabled()) {
    DebugLog("handlers.cut.render_step",
             {"step", job.step, "args", fmt::format("{}", fmt::join(job.args, " "))});
  }
  int fds[2];
  if (!job.part || ::pipe2(fds, O_CLOEXEC) != 0) {
    return runEncoderStep(encoder, job.step, job.args, cancel, std::nullopt);
  }
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  std::thread follower(
      [&progress, part = *job.part, fd = read_end.get()] { progress.Follow(part, fd); });
  Status done = runEncoderStep(encoder, job.step, job.args, cancel, write_end.get());
  write_end.Reset();
  follower.join();
  return done;
}

// A window on the GPU, or on the software encoder once any window has failed on it there.
Status runOnGpu(const EncoderContext& encoder, const Job& job, std::size_t i,
                const CancelToken& cancel, ProgressMerge& progress, WindowFallback& fallback) {
  if (!fallback.Engaged()) {
    Status done = runJob(encoder, job, cancel, progress);
    if (done) fallback.EndedOnGpu(i);
    if (!fallsBack(encoder.video, done, cancel, job.step)) return done;
    fallback.Engage();
  }
  Job software = job;
  software.args = job.softwareArgs;
  return runJob(encoder, software, cancel, progress);
}

// The windows that ended on the GPU before the fallback engaged, as runs on software.
std::vector<Job> encodeAgain(const std::vector<Job>& jobs, const WindowFallback& fallback) {
  std::vector<Job> again;
  for (const std::size_t i : fallback.ToEncodeAgain()) {
    Job software = jobs[i];
    software.args = std::exchange(software.softwareArgs, {});
    software.after = 0;
    again.push_back(std::move(software));
  }
  return again;
}

// Which jobs of a list have ended, for the jobs that wait for others.
class JobBoard {
 public:
  explicit JobBoard(std::size_t jobs) : done_(jobs, false) {}

  void Done(std::size_t i) {
    std::lock_guard lock(mu_);
    done_[i] = true;
    changed_.notify_all();
  }
  void Stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    changed_.notify_all();
  }
  // Waits until jobs [0, n) have ended and, for a video window, until fewer than `windows`
  // windows run (then counts this one in); false when the run stopped first.
  bool WaitFor(std::size_t n, bool window, std::size_t windows) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] {
      return stopped_ || (std::all_of(done_.begin(), done_.begin() + n, [](bool d) { return d; }) &&
                          (!window || running_windows_ < windows));
    });
    if (!stopped_ && window) ++running_windows_;
    return !stopped_;
  }
  void WindowEnded() {
    std::lock_guard lock(mu_);
    --running_windows_;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<bool> done_;
  std::size_t running_windows_ = 0;
  bool stopped_ = false;
};

// Runs the jobs in order of the list, at most `windows` video windows at a time and one run
// of the sound beside them. The first failure cancels the others and is the result.
Status runJobs(const EncoderContext& encoder, const std::vector<Job>& jobs, std::size_t windows,
               ProgressMerge& progress) {
  RunGroup group(encoder.cancel);
  JobBoard board(jobs.size());
  WindowFallback fallback;
  std::atomic<std::size_t> next{0};
  std::mutex mu;
  Status first;
  const auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      const bool window = jobs[i].part.has_value();
      if (group.token().IsCancelled() || encoder.cancel.IsCancelled() ||
          !board.WaitFor(jobs[i].after, window, windows)) {
        break;
      }
      Status done = jobs[i].softwareArgs.empty()
                        ? runJob(encoder, jobs[i], group.token(), progress)
                        : runOnGpu(encoder, jobs[i], i, group.token(), progress, fallback);
      if (window) board.WindowEnded();
      if (done) {
        board.Done(i);
        continue;
      }
      std::lock_guard lock(mu);
      if (first) first = std::move(done);
      group.token().Cancel();
      board.Stop();
      break;
    }
  };
  // One worker more than the runs at once: the sound's encode holds a worker while it waits for
  // the sound's windows, and no window should wait for a worker then.
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < std::min(windows + 2, jobs.size()); ++i) {
    workers.emplace_back(worker);
  }
  for (std::thread& t : workers) t.join();
  if (!first) return first;
  if (encoder.cancel.IsCancelled())
    return Fail(encoderFailure(MakeError("context canceled"), "", ""));
  if (const std::vector<Job> again = encodeAgain(jobs, fallback); !again.empty()) {
    return runJobs(encoder, again, windows, progress);
  }
  return {};
}

// The microsecond at which `count` units of `perSecond` end.
std::int64_t microsecondAt(std::int64_t count, std::int64_t perSecond) {
  return (count * 1'000'000 + perSecond / 2) / perSecond;
}

// The concat demuxer's list of window files (names relative to the list); window i holds units
// [bounds[i], bounds[i + 1]) of `perSecond` (frames or samples). Each file is given its exact
// length: the demuxer would otherwise go by the MP4's duration, kept in milliseconds, and every
// join would move the picture by a fraction of one. Written from the units' own microseconds,
// the rounding never adds up: each window starts within half a microsecond of its place.
std::string concatList(const std::vector<std::int64_t>& bounds, std::int64_t perSecond,
                       std::string (*file)(std::size_t)) {
  std::string list = "ffconcat version 1.0\n";
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::int64_t us =
        microsecondAt(bounds[i + 1], perSecond) - microsecondAt(bounds[i], perSecond);
    list += fmt::format("file {}\nduration {}.{:06}\n", file(i), us / 1'000'000, us % 1'000'000);
  }
  return list;
}

Status writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return Failf("could not write {}: {}", path, std::strerror(errno));
  return {};
}

// The options every FFmpeg run of a render starts with: errors only, no terminal input.
std::vector<std::string> quietRun() { return {"-v", "error", "-nostdin"}; }

std::string windowStep(std::size_t i, std::size_t count) {
  return fmt::format("video window {} of {}", i + 1, count);
}

}  // namespace

Status runEncoderStep(const EncoderContext& encoder, const std::string& step,
                      std::vector<std::string> args, const CancelToken& cancel,
                      std::optional<int> stdoutFd) {
  BoundedCommandOutput diagnostics;
  ProcessSpec spec;
  spec.program = encoder.ffmpeg;
  spec.args = std::move(args);
  if (stdoutFd) {
    spec.stdout_mode = OutputMode::kPassThrough;
    spec.stdout_fd = *stdoutFd;
  }
  spec.stderr_sink = [&diagnostics](std::string_view bytes) { diagnostics.Write(bytes); };
  if (auto done = encoder.run(spec, cancel); !done) {
    return Fail(encoderFailure(done.error(), step, diagnostics.String()));
  }
  return {};
}

std::vector<std::string> exactMovieClock(std::int64_t fps) {
  constexpr std::int64_t kSampleTicks = 48000;
  return {"-movie_timescale",
          fmt::format("{}", std::lcm(kSampleTicks, std::max<std::int64_t>(1, fps)))};
}

std::vector<std::string> encoderCommand(const std::vector<std::string>& planned) {
  std::vector<std::string> command = quietRun();
  command.insert(command.end(), {"-progress", "pipe:1"});
  command.insert(command.end(), planned.begin(), planned.end());
  return command;
}

void anchorTitles(FFmpegPlan& plan, const std::string& titleDirectory) {
  for (PlanInput& input : plan.inputs) {
    if (input.kind != PlanInput::Kind::kTitle) continue;
    input.path = input.path.empty() ? titleDirectory : titleDirectory + "/" + input.path;
  }
}

bool graphNeedsScript(const FFmpegPlan& plan) {
  std::size_t size = 0;
  for (const std::string& chain : plan.filters) size += chain.size() + 1;
  return size > kGraphScriptAbove;
}

std::expected<std::vector<std::string>, Error> argumentsWithGraph(const FFmpegPlan& plan,
                                                                  const std::string& directory,
                                                                  const std::string& name) {
  if (!graphNeedsScript(plan) || directory.empty()) return planArguments(plan);
  const std::string script = fmt::format("{}/{}.graph", directory, name);
  if (Status s = writeFile(script, filterGraph(plan)); !s) return std::unexpected(s.error());
  return planArguments(plan, script);
}

Error encoderFailure(const Error& cause, const std::string& step, const std::string& diagnostics) {
  const std::string what = step.empty() ? cause.message : step + ": " + cause.message;
  return Wrap(cause, fmt::format("desktop encoder failed: {} ({})", what,
                                 summarizeFFmpegOutput(diagnostics)));
}

namespace {

constexpr std::string_view kSoundEncoded = "sound.mp4";

std::string soundFile(std::size_t i) { return fmt::format("sound-{:05}.wav", i); }
std::string videoFile(std::size_t i) { return fmt::format("window-{:05}.mp4", i); }

// What the jobs of one segmented render are built from.
struct Windows {
  const SegmentedCut& cut;
  const std::string& directory;
  std::int64_t sampleRate = 0;
};

// One window of the sound, as float samples: the windows join sample for sample.
std::expected<Job, Error> soundJob(const Windows& w, const FrameWindow& window, std::size_t i,
                                   std::size_t count) {
  FFmpegPlan sound = planPart(
      w.cut.layout, w.directory + "/" + soundFile(i), w.cut.inputs,
      PlanScope{PlanScope::Part::kAudioWindow, window.startFrame, window.endFrame, w.sampleRate});
  sound.output = OutputOptions{};
  sound.output.audioEncoder = {"-c:a", "pcm_f32le"};
  auto args = argumentsWithGraph(sound, w.directory, fmt::format("sound-{:05}", i));
  if (!args) return std::unexpected(std::move(args.error()));
  return Job{fmt::format("sound window {} of {}", i + 1, count), encoderCommand(*args),
             std::nullopt};
}

std::expected<Job, Error> windowJob(const Windows& w, const VideoEncoder& video,
                                    const FrameWindow& window, std::size_t i, std::size_t count) {
  FFmpegPlan plan =
      planPart(w.cut.layout, w.directory + "/" + videoFile(i), w.cut.inputs,
               PlanScope{PlanScope::Part::kVideoWindow, window.startFrame, window.endFrame});
  anchorTitles(plan, w.cut.titleDirectory);
  plan.output.container.clear();
  plan.output.audioEncoder.clear();
  const auto command =
      [&](const VideoEncoder& with,
          std::string_view name) -> std::expected<std::vector<std::string>, Error> {
    FFmpegPlan encoded = plan;
    useVideoEncoder(encoded, with);
    if (!with.hardware) {
      for (const std::string& option :
           {std::string("-threads"), fmt::format("{}", kWindowEncoderThreads)}) {
        encoded.output.videoEncoder.push_back(option);
      }
    }
    auto args = argumentsWithGraph(encoded, w.directory, fmt::format("window-{:05}{}", i, name));
    if (!args) return std::unexpected(std::move(args.error()));
    return encoderCommand(*args);
  };
  auto args = command(video, "");
  if (!args) return std::unexpected(std::move(args.error()));
  Job job{windowStep(i, count), std::move(*args), i};
  if (const std::optional<VideoEncoder> fallback = fallbackVideoEncoder(video)) {
    auto software = command(*fallback, "-software");
    if (!software) return std::unexpected(std::move(software.error()));
    job.softwareArgs = std::move(*software);
  }
  return job;
}

// A run over the concat list `list` of the work directory, overwriting its output.
std::vector<std::string> concatRun(const std::string& directory, std::string_view list) {
  std::vector<std::string> args = quietRun();
  args.insert(args.end(), {"-y", "-f", "concat", "-i", directory + "/" + std::string(list)});
  return args;
}

// The joined sound windows encoded as a single run encodes its mix, once the first `soundJobs`
// jobs (the windows) have ended.
Job soundEncodeJob(const SegmentedCut& cut, const std::string& directory, std::size_t soundJobs) {
  std::vector<std::string> args = concatRun(directory, "sound.ffconcat");
  const std::vector<std::string> encoder = wholeOutputOptions(cut.layout, cut.inputs).audioEncoder;
  args.insert(args.end(), encoder.begin(), encoder.end());
  // The join copies the sound's length from this file.
  const std::vector<std::string> clock = exactMovieClock(cut.layout.fps);
  args.insert(args.end(), clock.begin(), clock.end());
  args.push_back(directory + "/" + std::string(kSoundEncoded));
  return Job{"sound", std::move(args), std::nullopt, soundJobs};
}

// Joins the windows and muxes the sound in, both without re-encoding.
std::vector<std::string> muxCommand(const SegmentedCut& cut, const std::string& directory) {
  const bool sound = cut.layout.hasAudio;
  std::vector<std::string> args = concatRun(directory, "windows.ffconcat");
  if (sound) args.insert(args.end(), {"-i", directory + "/" + std::string(kSoundEncoded)});
  args.insert(args.end(), {"-map", "0:v"});
  if (sound) args.insert(args.end(), {"-map", "1:a"});
  args.insert(args.end(), {"-c", "copy"});
  const std::vector<std::string> container = wholeOutputOptions(cut.layout, cut.inputs).container;
  args.insert(args.end(), container.begin(), container.end());
  const std::vector<std::string> clock = exactMovieClock(cut.layout.fps);
  args.insert(args.end(), clock.begin(), clock.end());
  args.push_back(cut.output);
  return args;
}

// The rate of the whole render's mix, from the sound formats of its segments' files.
std::int64_t renderSampleRate(const SegmentedCut& cut) {
  const auto known = cut.probe.Sounds(cut.layout.soundSources);
  std::vector<std::optional<SoundFormat>> sounds;
  for (const std::string& path : cut.layout.soundSources) sounds.push_back(known.at(path));
  return mixSampleRate(sounds);
}

// The frames at which the windows begin, and the timeline's end.
std::vector<std::int64_t> frameBounds(const std::vector<FrameWindow>& windows) {
  std::vector<std::int64_t> bounds;
  for (const FrameWindow& w : windows) bounds.push_back(w.startFrame);
  if (!windows.empty()) bounds.push_back(windows.back().endFrame);
  return bounds;
}

// The same in samples at `rate`; the last window runs on to the timeline's end.
std::vector<std::int64_t> sampleBounds(const std::vector<FrameWindow>& windows,
                                       const CutLayout& layout, std::int64_t rate) {
  std::vector<std::int64_t> bounds;
  for (const FrameWindow& w : windows) {
    bounds.push_back(sampleAtFrame(w.startFrame, layout.fps, rate));
  }
  if (!windows.empty()) {
    bounds.push_back(std::llround(layout.timelineDuration * static_cast<double>(rate)));
  }
  return bounds;
}

// The bounds of the video windows: a few clips, or a few long ones, spread over all the slots
// rather than filling one window.
SegmentBounds videoWindowBounds(const CutLayout& layout, const SegmentBounds& bounds,
                                std::size_t concurrency) {
  SegmentBounds video = bounds;
  video.maxWindowClips = std::clamp<std::size_t>(
      (layout.videoClips + concurrency - 1) / concurrency, 1, bounds.maxWindowClips);
  const double share = layout.timelineDuration / static_cast<double>(concurrency);
  video.windowSeconds = std::clamp(share, std::min(bounds.minWindowSeconds, bounds.windowSeconds),
                                   bounds.windowSeconds);
  return video;
}

// `layout` with windows allowed inside the clips longer than a window, as far as their files
// tell where their frames lie.
CutLayout splitLongClips(const CutLayout& layout, const MediaProbe& probe,
                         const SegmentBounds& video) {
  const auto window = std::llround(video.windowSeconds * static_cast<double>(layout.fps));
  const std::vector<SplitCandidate> candidates = splitCandidates(layout, window + window / 4);
  if (candidates.empty()) return layout;
  return allowSplits(layout, probe.FrameTimesOf(candidates));
}

}  // namespace

Status renderSegmented(const EncoderContext& encoder, const SegmentedCut& whole,
                       const SegmentBounds& bounds, std::size_t concurrency) {
  auto work = WorkDirectory::CreateBeside(whole.output, kRenderDirectoryPrefix, "render");
  if (!work) return Fail(work.error());
  const std::string& directory = work->path();

  // The files are asked where the long clips' frames lie and how the sound is decoded at once.
  std::int64_t sampleRate = 0;
  std::thread sound([&] { sampleRate = whole.layout.hasAudio ? renderSampleRate(whole) : 0; });
  const SegmentBounds videoBounds = videoWindowBounds(whole.layout, bounds, concurrency);
  const CutLayout layout = splitLongClips(whole.layout, whole.probe, videoBounds);
  sound.join();
  const SegmentedCut cut{layout, whole.inputs, whole.output, whole.titleDirectory, whole.probe};
  const std::vector<FrameWindow> windows = chooseWindows(layout.pieces, layout.fps, videoBounds);
  const std::vector<FrameWindow> sounds =
      layout.hasAudio ? chooseWindows(layout.pieces, layout.fps, soundWindowBounds(bounds))
                      : std::vector<FrameWindow>{};
  const Windows w{cut, directory, sampleRate};
  std::vector<Job> jobs;
  // The sound windows come first (they are light), then the sound's AAC encode, which is
  // serial and slow (about 12 times real time here), runs beside the video windows.
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    auto job = soundJob(w, sounds[i], i, sounds.size());
    if (!job) return Fail(job.error());
    jobs.push_back(std::move(*job));
  }
  if (layout.hasAudio) jobs.push_back(soundEncodeJob(cut, directory, jobs.size()));
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto job = windowJob(w, encoder.video, windows[i], i, windows.size());
    if (!job) return Fail(job.error());
    jobs.push_back(std::move(*job));
  }
  if (Status s = writeFile(directory + "/windows.ffconcat",
                           concatList(frameBounds(windows), layout.fps, videoFile));
      !s) {
    return s;
  }
  if (Status s = writeFile(
          directory + "/sound.ffconcat",
          concatList(sampleBounds(sounds, layout, w.sampleRate), w.sampleRate, soundFile));
      !s) {
    return s;
  }

  ProgressMerge progress(encoder.progressFd, windows.size(), layout.fps);
  // The sound's runs are light or serial: one of them runs beside the windows.
  if (Status s = runJobs(encoder, jobs, concurrency, progress); !s) return s;
  const Job mux{"join", muxCommand(cut, directory), std::nullopt};
  if (Status s = runJob(encoder, mux, encoder.cancel, progress); !s) return s;
  progress.End(layout.totalFrames, whole.output);
  return {};
}

}  // namespace dr
