#include "render/media_probe.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <thread>

#include "base/strings.h"

namespace dr {
namespace {

// A number of ffprobe's report ("N/A" and the like read as none).
std::optional<double> number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// A rate written "num/den", when both are positive.
std::optional<double> rate(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto num = number(text.substr(0, slash));
  const auto den = number(text.substr(slash + 1));
  if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
  return *num / *den;
}

// One [STREAM] or [FORMAT] section of the report.
struct Section {
  std::map<std::string, std::string, std::less<>> values;
  std::string_view get(std::string_view key) const {
    const auto found = values.find(key);
    return found == values.end() ? std::string_view() : std::string_view(found->second);
  }
};

// Where the last frame of a video stream starts on the encoder's clock, which FFmpeg starts
// at the file's start time. Without a stream duration the file's end stands in for it.
std::optional<double> lastFrame(const Section& video, const Section& format) {
  const auto fps = rate(video.get("avg_frame_rate"));
  const auto fileStart = number(format.get("start_time")).value_or(0);
  const auto start = number(video.get("start_time")).value_or(fileStart);
  std::optional<double> end;
  if (const auto duration = number(video.get("duration"))) {
    end = start + *duration;
  } else if (const auto fileDuration = number(format.get("duration"))) {
    end = fileStart + *fileDuration;
  }
  if (!fps || !end) return std::nullopt;
  return std::max(start, *end - 1 / *fps) - fileStart;
}

}  // namespace

struct MediaProbe::Shared {
  std::mutex mu;
  std::map<std::string, Answer> answers;
};

MediaProbe::MediaProbe(ProcessRunner run, std::string ffprobe, CancelToken cancel)
    : run_(std::move(run)),
      ffprobe_(std::move(ffprobe)),
      cancel_(std::move(cancel)),
      shared_(std::make_shared<Shared>()) {}

MediaProbe::Answer MediaProbe::ReadReport(std::string_view report) {
  std::vector<Section> streams;
  Section format;
  Section* current = nullptr;
  while (!report.empty()) {
    const auto eol = report.find('\n');
    const std::string_view line = TrimSpace(report.substr(0, eol));
    report = eol == std::string_view::npos ? std::string_view() : report.substr(eol + 1);
    if (line == "[STREAM]") {
      current = &streams.emplace_back();
    } else if (line == "[FORMAT]") {
      current = &format;
    } else if (line.starts_with("[/")) {
      current = nullptr;
    } else if (const auto eq = line.find('='); current != nullptr && eq != std::string_view::npos) {
      current->values.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
  }
  Answer answer;
  for (const Section& stream : streams) {
    const std::string_view type = stream.get("codec_type");
    if (type == "audio" && !answer.facts.hasAudio) {
      answer.facts.hasAudio = true;
      const auto sampleRate = number(stream.get("sample_rate"));
      if (sampleRate && *sampleRate > 0) {
        answer.sound = SoundFormat{static_cast<std::int64_t>(*sampleRate),
                                   std::string(stream.get("sample_fmt"))};
      }
    }
    // A cover picture is no moving picture.
    if (type == "video" && stream.get("DISPOSITION:attached_pic") != "1" &&
        !answer.facts.lastVideoFrame) {
      answer.facts.lastVideoFrame = lastFrame(stream, format);
    }
  }
  return answer;
}

MediaProbe::Answer MediaProbe::Ask(const std::string& path) const {
  {
    std::lock_guard lock(shared_->mu);
    if (const auto known = shared_->answers.find(path); known != shared_->answers.end()) {
      return known->second;
    }
  }
  ProcessSpec spec;
  spec.program = ffprobe_;
  spec.args = {"-v",
               "error",
               "-protocol_whitelist",
               "file",
               "-f",
               desktopInputFormat(path),
               "-show_entries",
               "stream=codec_type,sample_rate,sample_fmt,avg_frame_rate,start_time,duration:"
               "stream_disposition=attached_pic:format=start_time,duration",
               "-of",
               "default",
               path};
  spec.stdout_mode = OutputMode::kCapture;
  const auto result = run_(spec, cancel_);
  const Answer answer = result ? ReadReport(result->captured_stdout) : Answer{};
  std::lock_guard lock(shared_->mu);
  return shared_->answers.emplace(path, answer).first->second;
}

std::map<std::string, MediaFacts> MediaProbe::Describe(
    const std::vector<std::string>& paths) const {
  std::vector<Answer> answers(paths.size());
  std::vector<std::thread> probes;
  for (std::size_t first = 0; first < paths.size(); first += kConcurrentProbes) {
    const std::size_t last = std::min(paths.size(), first + kConcurrentProbes);
    for (std::size_t i = first + 1; i < last; ++i) {
      probes.emplace_back([&, i] { answers[i] = Ask(paths[i]); });
    }
    answers[first] = Ask(paths[first]);
    for (std::thread& probe : probes) probe.join();
    probes.clear();
  }
  std::map<std::string, MediaFacts> facts;
  for (std::size_t i = 0; i < paths.size(); ++i) facts.emplace(paths[i], answers[i].facts);
  return facts;
}

bool MediaProbe::HasAudio(const std::string& path) const { return Ask(path).facts.hasAudio; }

std::optional<SoundFormat> MediaProbe::Sound(const std::string& path) const {
  return Ask(path).sound;
}

}  // namespace dr
