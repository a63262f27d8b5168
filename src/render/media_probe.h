// The media probe: what the encoder will find in the render's local files (an audio stream,
// where the last video frame lies, the sound's sample rate and format), read from a movie
// file's own header where it can be (render/movie_header.h) and otherwise asked of ffprobe, at
// most once per file (once more for a header-read file's sound format), bound to the run's
// cancellation token.
//
// Describe answers for many files at once, probing up to kConcurrentProbes of them at a time.
// Answers are remembered in a memo that all copies of one probe share; create one probe per
// render. Any failure (ffprobe missing, an error status, a cancelled run, output it cannot
// read) leaves the file's facts unknown: no audio, no known last frame, no sound format. It is
// remembered like any other answer and never reported. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "planner/planner.h"
#include "process/cancel.h"
#include "process/process.h"

namespace dr {

// The first audio stream as the decoder hands it on.
struct SoundFormat {
  std::int64_t sampleRate = 0;
  std::string sampleFormat;  // FFmpeg's name: "fltp", "s16", ...
  friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};

class MediaProbe {
 public:
  static constexpr std::size_t kConcurrentProbes = 8;

  MediaProbe(ProcessRunner run, std::string ffprobe, CancelToken cancel);

  std::map<std::string, MediaFacts> Describe(const std::vector<std::string>& paths) const;
  bool HasAudio(const std::string& path) const;
  std::optional<SoundFormat> Sound(const std::string& path) const;
  // The sound formats of many files at once.
  std::map<std::string, std::optional<SoundFormat>> Sounds(
      const std::vector<std::string>& paths) const;

  // The timestamps of each candidate's video frames from the key frame before its in point to
  // a second after it, all candidates at once (by SplitCandidate::clip). A candidate whose
  // probe fails is left out. Not remembered: each candidate is asked once.
  std::map<std::size_t, FrameTimes> FrameTimesOf(
      const std::vector<SplitCandidate>& candidates) const;
  static std::optional<FrameTimes> ReadFrameTimes(std::string_view report);

  // What ffprobe reports for one file, read from its "default" output.
  struct Answer {
    MediaFacts facts;
    std::optional<SoundFormat> sound;
  };
  static Answer ReadReport(std::string_view report);

 private:
  struct Shared;
  // The memo's answer, or a new one (with the sound's format when `sound`).
  Answer Ask(const std::string& path, bool sound) const;
  // ffprobe's "default" report of `query` on one file.
  std::expected<ProcessResult, Error> Report(const std::string& path,
                                             std::vector<std::string> query) const;

  ProcessRunner run_;
  std::string ffprobe_;
  CancelToken cancel_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace dr
