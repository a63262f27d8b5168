/*
 * Finds a movie's sound and its last video frame by walking the boxes of the file. readMovieHeader
 * steps from one top-level box to the next until it meets "moov", loads that box whole and gives
 * it to parseMovieBox, which reads the movie's time scale, then each track through readTrack, and
 * places the first video track's last frame with lastFrame. A step that meets something it does
 * not follow returns nullopt, which ends the whole read. Boxes and tracks hold views into the
 * loaded bytes, so those bytes must outlive them.
 */
#include "render/movie_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "process/unique_fd.h"

namespace dr {
namespace {

// Top-level boxes looked at before the reader gives up looking for "moov".
constexpr int kMaxTopLevelBoxes = 4096;
// A rate of 1 in an edit (16.16 fixed point).
constexpr std::uint32_t kEditRateOne = 0x00010000;

// A big-endian reader over bytes; a read past their end fails the reader and reads 0.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}

  std::uint64_t Read(std::size_t size) {
    // pos_ never passes the end, so the subtraction cannot wrap, while pos_ + size could for a
    // huge size. A failed reader stays failed, so callers can read several fields and check Ok()
    // once.
    if (!ok_ || data_.size() - pos_ < size) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      value = value << 8 | static_cast<unsigned char>(data_[pos_ + i]);
    }
    pos_ += size;
    return value;
  }
  void Skip(std::size_t size) {
    if (!ok_ || data_.size() - pos_ < size) {
      ok_ = false;
      return;
    }
    pos_ += size;
  }
  std::size_t Left() const { return data_.size() - pos_; }
  bool Ok() const { return ok_; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Both are views into the bytes being parsed; `body` leaves out the box's header.
struct Box {
  std::string_view type;
  std::string_view body;
};

// The boxes directly inside `data`, or none when one of them does not fit in it.
std::optional<std::vector<Box>> children(std::string_view data) {
  std::vector<Box> boxes;
  Bytes bytes(data);
  while (bytes.Left() > 0) {
    const std::size_t at = data.size() - bytes.Left();
    std::uint64_t size = bytes.Read(4);
    bytes.Skip(4);
    std::uint64_t header = 8;
    // A size of 1 means that the real size follows the type as 64 bits; a size of 0 means that the
    // box runs to the end of `data`.
    if (size == 1) {
      size = bytes.Read(8);
      header = 16;
    } else if (size == 0) {
      size = data.size() - at;
    }
    // A size below the header's would make size - header wrap, and one beyond the bytes left would
    // reach outside `data`. A box of size 24 at offset 0 has its type in bytes 4 to 7 and a body
    // of 16 bytes. Every accepted box moves the reader on by at least 8 bytes, so the loop ends.
    if (!bytes.Ok() || size < header || size > data.size() - at) return std::nullopt;
    boxes.push_back({data.substr(at + 4, 4), data.substr(at + header, size - header)});
    bytes.Skip(size - header);
  }
  return boxes;
}

// Gives the first match as a pointer into `boxes`, valid only while that vector is unchanged.
const Box* find(const std::vector<Box>& boxes, std::string_view type) {
  const auto found =
      std::find_if(boxes.begin(), boxes.end(), [&](const Box& box) { return box.type == type; });
  return found == boxes.end() ? nullptr : &*found;
}

// The box at `path` (types from `boxes` down), or none.
std::optional<Box> descend(const std::vector<Box>& boxes,
                           std::initializer_list<std::string_view> path) {
  std::vector<Box> level = boxes;
  std::optional<Box> box;
  for (const std::string_view type : path) {
    if (box) {
      auto inner = children(box->body);
      if (!inner) return std::nullopt;
      // `box` stays valid when its level is replaced, because it is a copy whose views point into
      // the file's bytes and not into the vector.
      level = std::move(*inner);
    }
    const Box* found = find(level, type);
    if (found == nullptr) return std::nullopt;
    box = *found;
  }
  return box;
}

// Times count in units of the track's own `timescale` except where noted. Values whose box is
// absent keep their defaults, so a track without "stts" has a sampleCount of 0.
struct MovieTrack {
  std::string_view handler;
  std::uint64_t timescale = 0;
  std::uint64_t duration = 0;
  std::uint64_t sampleCount = 0;
  std::uint64_t sampleTime = 0;  // the sum of the sample durations
  std::uint64_t lastDelta = 0;   // the last sample's duration
  bool compositionOffsets = false;
  bool edited = false;
  std::uint64_t editDuration = 0;  // in the movie's time scale
};

// "mdhd": the media's time scale and duration.
bool readMediaHeader(std::string_view body, MovieTrack& track) {
  Bytes bytes(body);
  const auto version = bytes.Read(1);
  bytes.Skip(3);
  // Passes over the creation and modification times, 8 bytes each in version 1 and 4 otherwise.
  bytes.Skip(version == 1 ? 16 : 8);
  track.timescale = bytes.Read(4);
  track.duration = bytes.Read(version == 1 ? 8 : 4);
  // lastFrame divides by the time scale, so 0 is refused here.
  return bytes.Ok() && track.timescale > 0;
}

// "stts": the samples' durations.
bool readSampleTimes(std::string_view body, MovieTrack& track) {
  Bytes bytes(body);
  bytes.Skip(4);
  const std::uint64_t entries = bytes.Read(4);
  // Each entry takes 8 bytes, so a count that the box cannot hold is refused before the loop
  // starts.
  if (!bytes.Ok() || entries > bytes.Left() / 8) return false;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t count = bytes.Read(4);
    const std::uint64_t delta = bytes.Read(4);
    track.sampleCount += count;
    track.sampleTime += count * delta;
    // An entry for no samples must not set the last sample's duration.
    if (count > 0) track.lastDelta = delta;
  }
  return bytes.Ok();
}

// "elst": at most one edit, at rate 1, from or after the media's start (no empty edit).
bool readEdits(std::string_view body, MovieTrack& track) {
  Bytes bytes(body);
  const auto version = bytes.Read(1);
  bytes.Skip(3);
  const std::uint64_t entries = bytes.Read(4);
  if (!bytes.Ok() || entries > 1) return false;
  // A list without entries counts as no edit at all.
  if (entries == 0) return true;
  track.edited = true;
  track.editDuration = bytes.Read(version == 1 ? 8 : 4);
  const std::uint64_t mediaTime = bytes.Read(version == 1 ? 8 : 4);
  const std::uint64_t rate = bytes.Read(4);
  // The media time is a signed field read as unsigned. An empty edit stores -1, which shows as a
  // set top bit: bit 63 in version 1, bit 31 otherwise.
  const bool negative = (mediaTime >> (version == 1 ? 63 : 31)) != 0;
  return bytes.Ok() && !negative && rate == kEditRateOne;
}

std::optional<MovieTrack> readTrack(std::string_view trak) {
  const auto boxes = children(trak);
  if (!boxes) return std::nullopt;
  MovieTrack track;
  if (const auto elst = descend(*boxes, {"edts", "elst"})) {
    if (!readEdits(elst->body, track)) return std::nullopt;
  }
  const auto mdhd = descend(*boxes, {"mdia", "mdhd"});
  const auto hdlr = descend(*boxes, {"mdia", "hdlr"});
  // The handler type sits in bytes 8 to 11 of "hdlr", so a body under 12 bytes has none.
  if (!mdhd || !hdlr || !readMediaHeader(mdhd->body, track) || hdlr->body.size() < 12) {
    return std::nullopt;
  }
  track.handler = hdlr->body.substr(8, 4);
  if (const auto stts = descend(*boxes, {"mdia", "minf", "stbl", "stts"})) {
    if (!readSampleTimes(stts->body, track)) return std::nullopt;
  }
  track.compositionOffsets = descend(*boxes, {"mdia", "minf", "stbl", "ctts"}).has_value();
  return track;
}

// Where the track's last frame starts: the end of what it presents less the last sample.
std::optional<double> lastFrame(const MovieTrack& video, std::uint64_t movieTimescale) {
  if (video.sampleCount == 0 || video.lastDelta == 0) return std::nullopt;
  // Without an edit the frames of a stream with composition offsets start later than 0.
  if (video.compositionOffsets && !video.edited) return std::nullopt;
  const auto scale = static_cast<double>(video.timescale);
  // Takes the shorter of the length in the media header and the sum of the sample durations. With
  // 30 samples of 512 at a time scale of 12800, the end is 15360 / 12800 = 1.2 s and the last
  // frame starts at 1.2 - 0.04 = 1.16 s.
  double end = static_cast<double>(std::min(video.duration, video.sampleTime)) / scale;
  // An edit sets how much is presented, so its length replaces the media's. It is measured in the
  // movie's time scale, unlike the last sample's duration. An edit of length 0 leaves the media's
  // end in use.
  if (video.edited && video.editDuration > 0) {
    if (movieTimescale == 0) return std::nullopt;
    end = static_cast<double>(video.editDuration) / static_cast<double>(movieTimescale);
  }
  // An edit shorter than the last sample would otherwise give a negative time.
  return std::max(0.0, end - static_cast<double>(video.lastDelta) / scale);
}

}  // namespace

std::optional<MediaFacts> parseMovieBox(std::string_view moov) {
  const auto boxes = children(moov);
  // "mvex" marks a fragmented movie, whose samples are also described outside "moov", so the
  // tables here would not tell where it ends.
  if (!boxes || find(*boxes, "mvex") != nullptr) return std::nullopt;
  const Box* mvhd = find(*boxes, "mvhd");
  if (mvhd == nullptr) return std::nullopt;
  Bytes header(mvhd->body);
  const auto version = header.Read(1);
  header.Skip(3);
  header.Skip(version == 1 ? 16 : 8);
  const std::uint64_t movieTimescale = header.Read(4);
  if (!header.Ok()) return std::nullopt;

  MediaFacts facts;
  bool video = false;
  for (const Box& box : *boxes) {
    if (box.type != "trak") continue;
    const std::optional<MovieTrack> track = readTrack(box.body);
    // One unreadable track voids the answer for the whole file, even if the others were read.
    if (!track) return std::nullopt;
    if (track->handler == "soun") facts.hasAudio = true;
    if (track->handler == "vide" && !video) {
      video = true;
      facts.lastVideoFrame = lastFrame(*track, movieTimescale);
      // Returning the facts here would look like a movie without video. None makes the caller ask
      // ffprobe, while a file with sound alone does return facts, with no last frame.
      if (!facts.lastVideoFrame) return std::nullopt;
    }
  }
  return facts;
}

std::optional<MediaFacts> readMovieHeader(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  // Reads up to `size` bytes at `at`, repeating because pread may return fewer than asked. At the
  // file's end or on an error the string is shorter, so each caller checks its length.
  const auto read = [&](std::uint64_t at, std::size_t size) {
    std::string data(size, '\0');
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n =
          ::pread(fd.get(), data.data() + got, size - got, static_cast<off_t>(at + got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
  };
  std::uint64_t at = 0;
  for (int i = 0; i < kMaxTopLevelBoxes; ++i) {
    const std::string head = read(at, 16);
    // A box needs 8 bytes for its size and type; fewer means that the file ended without a "moov".
    if (head.size() < 8) return std::nullopt;
    Bytes bytes(head);
    std::uint64_t size = bytes.Read(4);
    const std::string_view type = std::string_view(head).substr(4, 4);
    std::uint64_t header = 8;
    if (size == 1) {
      size = bytes.Read(8);
      header = 16;
    }
    // A box to the end of the file (size 0) is the media data, never the header.
    if (!bytes.Ok() || size < header) return std::nullopt;
    if (type == "moov") {
      // Checked before the read, which allocates the whole size at once.
      if (size - header > kMaxMovieBox) return std::nullopt;
      const std::string body = read(at + header, size - header);
      // A file cut off inside its "moov" gives none.
      if (body.size() != size - header) return std::nullopt;
      // `body` lives until the parse is done, and the facts returned hold no view into it.
      return parseMovieBox(body);
    }
    at += size;
  }
  return std::nullopt;
}

}  // namespace dr
