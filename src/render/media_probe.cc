/*
 * Answers the render's questions about media files: whether there is sound and in what format,
 * where the last video frame starts, and the packet times around a candidate split. Report runs
 * ffprobe, readSections splits its text into sections, and ReadReport and ReadFrameTimes interpret
 * them. Ask stands before the general questions with a cache by path, guarded by a mutex, and
 * takes a movie file's own header when that is enough. Questions about several files run in
 * batches of threads. A failed ffprobe run yields empty facts or a missing entry, not an error.
 */
#include "render/media_probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <thread>

#include "base/strings.h"
#include "render/movie_header.h"

namespace dr {
namespace {

// A number of ffprobe's report ("N/A" and the like read as none).
std::optional<double> number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number, so "12abc" and "" are refused. from_chars also accepts "inf"
  // and "nan", hence the check for a finite value.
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
  // "30000/1001" gives about 29.97, while "0/0", written for an unknown rate, gives none instead
  // of a division by zero.
  if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
  return *num / *den;
}

// One [STREAM], [FORMAT] or [PACKET] section of the report.
struct Section {
  // std::less<> lets get() search with a string_view without building a string.
  std::map<std::string, std::string, std::less<>> values;
  std::string_view get(std::string_view key) const {
    const auto found = values.find(key);
    // A missing key reads as empty text, which number, rate and integer all turn into none. The
    // view lasts only as long as this section.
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
  // A stream from 0.5 to 10.5 s at 25 fps in a file starting at 0.5 has its last frame at 10.5 -
  // 0.04 - 0.5 = 9.96. The maximum keeps a stream shorter than one frame from giving a time before
  // its start.
  return std::max(start, *end - 1 / *fps) - fileStart;
}

// ffprobe's "default" report: its streams, its format and its packets.
struct Sections {
  std::vector<Section> streams;
  std::vector<Section> packets;
  Section format;
};

Sections readSections(std::string_view text) {
  Sections report;
  // Points into the vectors below. Growing one may move its sections, but the same statement then
  // sets the pointer anew.
  Section* current = nullptr;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    const std::string_view line = TrimSpace(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line == "[STREAM]") {
      current = &report.streams.emplace_back();
    } else if (line == "[PACKET]") {
      current = &report.packets.emplace_back();
    } else if (line == "[FORMAT]") {
      current = &report.format;
    } else if (line.starts_with("[/")) {
      current = nullptr;
    } else if (const auto eq = line.find('='); current != nullptr && eq != std::string_view::npos) {
      // Splits at the first "=", so a value may contain others. When a key repeats within a
      // section, the first value stays.
      current->values.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
  }
  return report;
}

// A whole number of the report ("N/A" reads as none).
std::optional<std::int64_t> integer(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A fraction, trailing text or a value beyond 64 bits reads as none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Runs work(0) to work(count - 1), up to kConcurrentProbes of them at a time.
template <typename Work>
void forEachAtOnce(std::size_t count, const Work& work) {
  std::vector<std::thread> others;
  for (std::size_t first = 0; first < count; first += MediaProbe::kConcurrentProbes) {
    const std::size_t last = std::min(count, first + MediaProbe::kConcurrentProbes);
    for (std::size_t i = first + 1; i < last; ++i) others.emplace_back([&work, i] { work(i); });
    // The calling thread does the batch's first item itself, so a batch needs one thread fewer.
    // The next batch waits for the slowest of this one. Callers give each index its own result
    // slot, which needs no lock.
    work(first);
    for (std::thread& other : others) other.join();
    others.clear();
  }
}

}  // namespace

struct MediaProbe::Shared {
  // An answer read from a file's own header tells no sound format.
  struct Known {
    Answer answer;
    bool soundKnown = false;
  };
  // Guards `answers`, which the threads of forEachAtOnce read and write together.
  std::mutex mu;
  std::map<std::string, Known> answers;
};

MediaProbe::MediaProbe(ProcessRunner run, std::string ffprobe, CancelToken cancel)
    : run_(std::move(run)),
      ffprobe_(std::move(ffprobe)),
      cancel_(std::move(cancel)),
      shared_(std::make_shared<Shared>()) {}

MediaProbe::Answer MediaProbe::ReadReport(std::string_view text) {
  const Sections report = readSections(text);
  const std::vector<Section>& streams = report.streams;
  const Section& format = report.format;
  Answer answer;
  for (const Section& stream : streams) {
    const std::string_view type = stream.get("codec_type");
    // Only the first audio stream counts. If it has no usable sample rate, the format stays unset
    // even when a later stream has one.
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
      // When this stream gives no rate or end, the fact stays empty and the next video stream is
      // tried.
      answer.facts.lastVideoFrame = lastFrame(stream, format);
    }
  }
  return answer;
}

std::expected<ProcessResult, Error> MediaProbe::Report(const std::string& path,
                                                       std::vector<std::string> query) const {
  ProcessSpec spec;
  spec.program = ffprobe_;
  // Only local files may be opened, and the format is named from the path instead of being guessed
  // from the content.
  spec.args = {"-v", "error", "-protocol_whitelist", "file", "-f", desktopInputFormat(path)};
  spec.args.insert(spec.args.end(), query.begin(), query.end());
  spec.args.insert(spec.args.end(), {"-of", "default", path});
  spec.stdout_mode = OutputMode::kCapture;
  return run_(spec, cancel_);
}

MediaProbe::Answer MediaProbe::Ask(const std::string& path, bool sound) const {
  {
    // The lock covers the lookup only, so a slow ffprobe holds up no other path. Two threads may
    // therefore ask about the same file at once.
    std::lock_guard lock(shared_->mu);
    const auto known = shared_->answers.find(path);
    // An entry made from a header does not satisfy a question about sound, which goes on to
    // ffprobe.
    if (known != shared_->answers.end() && (!sound || known->second.soundKnown)) {
      return known->second.answer;
    }
  }
  Shared::Known known;
  // A movie file's header answers at once, without starting ffprobe.
  const std::optional<MediaFacts> header =
      sound || desktopInputFormat(path) != "mov" ? std::nullopt : readMovieHeader(path);
  if (header) {
    known.answer.facts = *header;
  } else {
    const auto result = Report(path, {"-show_entries",
                                      "stream=codec_type,sample_rate,sample_fmt,avg_frame_rate,"
                                      "start_time,duration:stream_disposition=attached_pic:format="
                                      "start_time,duration"});
    // A failed run leaves the answer empty, and it is stored like any other, so the path is not
    // asked about again.
    if (result) known.answer = ReadReport(result->captured_stdout);
    known.soundKnown = true;
  }
  std::lock_guard lock(shared_->mu);
  // Replaces an earlier header answer with the fuller one. The returned copy is made while the
  // lock is still held.
  return (shared_->answers[path] = known).answer;
}

std::map<std::string, MediaFacts> MediaProbe::Describe(
    const std::vector<std::string>& paths) const {
  std::vector<Answer> answers(paths.size());
  forEachAtOnce(paths.size(), [&](std::size_t i) { answers[i] = Ask(paths[i], false); });
  std::map<std::string, MediaFacts> facts;
  // A path given twice keeps its first answer.
  for (std::size_t i = 0; i < paths.size(); ++i) facts.emplace(paths[i], answers[i].facts);
  return facts;
}

std::optional<FrameTimes> MediaProbe::ReadFrameTimes(std::string_view text) {
  const Sections report = readSections(text);
  // The packet times are counted in the stream's time base, so they mean nothing without it.
  if (report.streams.empty()) return std::nullopt;
  const std::string_view base = report.streams.front().get("time_base");
  const auto slash = base.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  FrameTimes times;
  times.timeBaseNum = integer(base.substr(0, slash)).value_or(0);
  times.timeBaseDen = integer(base.substr(slash + 1)).value_or(0);
  if (times.timeBaseNum <= 0 || times.timeBaseDen <= 0) return std::nullopt;
  // The start time is written in whole microseconds.
  times.fileStartMicroseconds =
      std::llround(number(report.format.get("start_time")).value_or(0) * 1e6);
  for (const Section& packet : report.packets) {
    // Packets without a time are skipped. The rest keep the report's order and are not sorted
    // here.
    if (const auto pts = integer(packet.get("pts"))) times.pts.push_back(*pts);
  }
  return times;
}

std::map<std::size_t, FrameTimes> MediaProbe::FrameTimesOf(
    const std::vector<SplitCandidate>& candidates) const {
  std::vector<std::optional<FrameTimes>> found(candidates.size());
  const auto ask = [&](std::size_t i) {
    const SplitCandidate& c = candidates[i];
    // Reads one second of the first video stream from the candidate's `in`: 2.5 becomes
    // "2.500000%+1".
    const auto result =
        Report(c.path, {"-select_streams", "v:0", "-read_intervals", fmt::format("{:.6f}%+1", c.in),
                        "-show_entries", "packet=pts:stream=time_base:format=start_time"});
    if (result) found[i] = ReadFrameTimes(result->captured_stdout);
  };
  forEachAtOnce(candidates.size(), ask);
  std::map<std::size_t, FrameTimes> times;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Keyed by the candidate's clip, not its position. A candidate without a usable answer has no
    // entry.
    if (found[i]) times.emplace(candidates[i].clip, std::move(*found[i]));
  }
  return times;
}

bool MediaProbe::HasAudio(const std::string& path) const { return Ask(path, false).facts.hasAudio; }

std::optional<SoundFormat> MediaProbe::Sound(const std::string& path) const {
  return Ask(path, true).sound;
}

std::map<std::string, std::optional<SoundFormat>> MediaProbe::Sounds(
    const std::vector<std::string>& paths) const {
  std::vector<std::string> distinct = paths;
  // Sorting brings equal paths together for unique. Without this, copies of one path could be in
  // the same batch and each start ffprobe.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::optional<SoundFormat>> sounds(distinct.size());
  forEachAtOnce(distinct.size(), [&](std::size_t i) { sounds[i] = Sound(distinct[i]); });
  std::map<std::string, std::optional<SoundFormat>> found;
  // A file without a known sound format still gets an entry, holding none.
  for (std::size_t i = 0; i < distinct.size(); ++i) found.emplace(distinct[i], sounds[i]);
  return found;
}

}  // namespace dr
