/*
 * Stores what is known about one FFmpeg program's encoders as a short text file, and reads it back
 * strictly. Writing turns an entry into lines, puts them in a temporary file beside the target and
 * renames that into place. Reading loads a bounded amount, parses it and compares the stored
 * identity with the one asked for. File names are hashes of program paths, so that comparison also
 * catches two paths that share a name. No state is held between calls, and formatEntry and
 * parseEntry must change together.
 */
#include "render/encoder_cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "process/unique_fd.h"

namespace dr {
namespace {

// parseEntry wants this exact line first, so changing the text makes existing files read as no
// entry and their programs are probed again.
constexpr std::string_view kHeader = "desktop-render video encoder cache 1";
// An entry is a few hundred bytes; anything longer is not one.
constexpr std::size_t kMaxEntryBytes = 16 * 1024;

// FNV-1a: a stable name for the path's file (the entry itself names the path it is for).
std::uint64_t pathHash(std::string_view path) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : path) {
    // Through unsigned char, so a byte above 0x7f is not sign-extended into the upper bits and the
    // name is the same whether or not char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string entryPath(const std::string& directory, std::string_view ffmpeg) {
  return fmt::format("{}/video-encoder-{:016x}", directory, pathHash(ffmpeg));
}

// Drops the fraction of a second, so a time with one does not compare equal after being written
// and read back.
std::int64_t unixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

template <typename Int>
std::optional<Int> parseInt(std::string_view text) {
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the text: "12x" stops at the x, "" has no digits, and a value too large
  // for Int sets ec. Each gives none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `line` without its leading `key` and one space; none when it does not start so.
std::optional<std::string_view> field(std::string_view line, std::string_view key) {
  // The length is checked before the index, so a bare "size" gives none, while "size 412000" gives
  // "412000".
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(key.size() + 1);
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto space = text.find(' ');
    // An empty piece before a space is skipped, so " a  b" gives "a" and "b".
    if (space != 0) out.push_back(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return out;
}

std::string formatEntry(const EncoderCacheEntry& entry) {
  // parseEntry finds these four lines by position. The path runs to the end of its line, so spaces
  // in it survive.
  std::string text = fmt::format("{}\nffmpeg {}\nmodified {}\nsize {}\n", kHeader,
                                 entry.ffmpeg.path, entry.ffmpeg.modifiedNs, entry.ffmpeg.size);
  // An empty list is written as a bare "listed" line and an unasked one as no line, which keeps
  // the two apart when read.
  if (entry.listed)
    text += fmt::format("listed{}{}\n", entry.listed->empty() ? "" : " ",
                        fmt::join(*entry.listed, " "));
  for (const auto& [name, test] : entry.tests) {
    text += fmt::format("tested {} {} {}\n", name, test.worked ? "ok" : "failed",
                        unixSeconds(test.when));
  }
  return text;
}

std::optional<EncoderCacheEntry> parseEntry(std::string_view text) {
  // These are views into the caller's text; what goes into the entry is copied to strings.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;  // cut short
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  if (lines.size() < 4 || lines[0] != kHeader) return std::nullopt;
  EncoderCacheEntry entry;
  const auto path = field(lines[1], "ffmpeg");
  const auto modified = field(lines[2], "modified");
  const auto size = field(lines[3], "size");
  if (!path || !modified || !size) return std::nullopt;
  const auto modifiedNs = parseInt<std::int64_t>(*modified);
  const auto bytes = parseInt<std::uint64_t>(*size);
  if (!modifiedNs || !bytes) return std::nullopt;
  entry.ffmpeg = {std::string(*path), *modifiedNs, *bytes};
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (lines[i] == "listed" || lines[i].starts_with("listed ")) {
      entry.listed.emplace();
      // Cutting the six letters of "listed" leaves " a b" or "", and words skips the leading
      // space.
      for (std::string_view name : words(lines[i].substr(6))) entry.listed->emplace_back(name);
      continue;
    }
    const auto tested = field(lines[i], "tested");
    // One unknown line rejects the whole entry, so a new kind of line needs a case here.
    if (!tested) return std::nullopt;
    const std::vector<std::string_view> parts = words(*tested);
    if (parts.size() != 3 || (parts[1] != "ok" && parts[1] != "failed")) return std::nullopt;
    const auto seconds = parseInt<std::int64_t>(parts[2]);
    if (!seconds) return std::nullopt;
    entry.tests[std::string(parts[0])] = {
        parts[1] == "ok", std::chrono::system_clock::time_point(std::chrono::seconds(*seconds))};
  }
  return entry;
}

std::optional<std::string> readSmallFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk of up to 4096 bytes, so memory stays bounded whatever the file's
    // size. A file of exactly kMaxEntryBytes still passes.
    if (text.size() > kMaxEntryBytes) return std::nullopt;
  }
}

// Unlike WriteAll, says whether everything was written: a short file must not replace a whole
// one.
bool writeWhole(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure; carrying on would loop without progress.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<FFmpegIdentity> identifyFFmpeg(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // 1'700'000'000 s and 123'456'789 ns become 1'700'000'000'123'456'789. The nanoseconds tell
  // apart two programs installed within the same second.
  const std::int64_t ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                          static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return FFmpegIdentity{path, ns, static_cast<std::uint64_t>(info.st_size)};
}

std::string encoderCacheDirectory(const char* xdgCacheHome, const char* home) {
  // An empty string fails here too, as its first character is the terminator, and HOME is tried
  // next.
  if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/') {
    return std::string(xdgCacheHome) + "/desktop-render";
  }
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/desktop-render";
  return "";
}

std::optional<EncoderCacheEntry> readEncoderCache(const std::string& directory,
                                                  const FFmpegIdentity& ffmpeg,
                                                  std::chrono::system_clock::time_point now) {
  const auto text = readSmallFile(entryPath(directory, ffmpeg.path));
  if (!text) return std::nullopt;
  auto entry = parseEntry(*text);
  if (!entry || entry->ffmpeg != ffmpeg) return std::nullopt;
  std::erase_if(entry->tests, [now](const auto& item) {
    // The comparison is strict: a failure exactly 24 hours old is kept. One dated after `now` has
    // a negative age and is kept as well.
    return !item.second.worked && now - item.second.when > kFailedTestTrust;
  });
  return entry;
}

Status writeEncoderCache(const std::string& directory, const EncoderCacheEntry& entry) {
  // The entry is line-based: a path with a line break in it is not kept.
  if (std::ranges::any_of(entry.ffmpeg.path, [](char c) { return c == '\n' || c == '\r'; })) {
    return Failf("cannot keep an FFmpeg path with a line break");
  }
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return Failf("could not create {}: {}", directory, error.message());
  ::chmod(directory.c_str(), 0700);

  const std::string target = entryPath(directory, entry.ffmpeg.path);
  // In the target's own directory, because rename cannot cross file systems. mkostemp fills in the
  // X's in this string, so each writer has its own file and the later rename uses the real name.
  std::string temporary = target + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return Failf("could not write {}: {}", target, std::strerror(errno));
  const bool written = writeWhole(fd.get(), formatEntry(entry));
  fd.Reset();
  if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    // Saved before unlink can overwrite errno.
    const int cause = errno;
    ::unlink(temporary.c_str());
    return Failf("could not write {}: {}", target, std::strerror(cause));
  }
  return {};
}

}  // namespace dr
