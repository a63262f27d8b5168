/*
 * Finds a local file for each media source a render needs. BindMedia() walks the media list and
 * hands each needed source to one Binder, which looks in the store first and downloads only what
 * is not there, remembering files by URL. A finished download is renamed to an extension the
 * render can read, and the first failure ends the whole binding.
 */
#include "backend/exports/media_binding.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "backend/media/storage_key.h"
#include "backend/net/download.h"
#include "base/strings.h"
#include "planner/planner.h"

namespace dr::exports {
namespace {

namespace fs = std::filesystem;

struct ContentTypeExtension {
  std::string_view type;
  std::string_view extension;
};

constexpr std::array kContentTypes = {
    ContentTypeExtension{"video/mp4", ".mp4"},   ContentTypeExtension{"video/quicktime", ".mov"},
    ContentTypeExtension{"video/webm", ".webm"}, ContentTypeExtension{"audio/webm", ".webm"},
    ContentTypeExtension{"audio/mp4", ".m4a"},   ContentTypeExtension{"audio/x-m4a", ".m4a"},
    ContentTypeExtension{"audio/mpeg", ".mp3"},  ContentTypeExtension{"audio/aac", ".aac"},
    ContentTypeExtension{"audio/wav", ".wav"},   ContentTypeExtension{"audio/x-wav", ".wav"},
    ContentTypeExtension{"audio/wave", ".wav"},
};

// Looks at the last path segment only, without query or fragment: "/a/clip.MOV?sig=1" gives
// ".mov", while the dot in "/a.b/file" does not count. An extension the render cannot read gives
// "", which lets the content type decide.
std::string urlPathExtension(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::string_view name = url.substr(url.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string extension = AsciiLower(name.substr(dot));
  return desktopInputFormat(extension).empty() ? "" : extension;
}

class Binder {
 public:
  Binder(const MediaSources& sources, fs::path work_dir, const CancelToken& cancel)
      : sources_(sources), work_dir_(std::move(work_dir)), cancel_(cancel) {}

  std::expected<std::string, Error> Bind(const MediaSource& source) {
    // The id comes from the cut and ends up in error messages, so it is brought to one line first.
    const std::string id = OneLineText(source.id);
    if (auto stored = sources_.store.StoredPath(ExtractMediaStorageKey(source.url));
        stored && fs::is_regular_file(*stored)) {
      return stored->string();
    }
    if (!hasHTTPScheme(source.url)) return Failf("media {} is not in the media store", id);
    if (auto known = downloaded_.find(source.url); known != downloaded_.end()) return known->second;
    auto path = download(source.url, id);
    if (!path) return path;
    downloaded_.emplace(source.url, *path);
    return path;
  }

 private:
  std::expected<std::string, Error> download(const std::string& url, const std::string& id) {
    // The number grows with each finished download, which keeps names in the work directory apart.
    // A failed one does not advance it, but BindMedia() stops there, so no name is used twice.
    const fs::path partial = work_dir_ / fmt::format("media-{}.part", downloaded_.size());
    auto head =
        net::DownloadToFile(sources_.client, url, partial, sources_.max_download_bytes, cancel_);
    if (!head) {
      // Passed on without the media prefix, so that callers see a plain cancel and not a fault of
      // this source.
      if (Is(head.error(), kCancelled)) return Fail(head.error());
      return Fail(Wrap(head.error(), fmt::format("media {}: {}", id, head.error().message)));
    }
    const std::string extension = mediaFileExtension(url, head->content_type);
    fs::path file = partial;
    file.replace_extension(extension);
    std::error_code ec;
    if (!extension.empty()) fs::rename(partial, file, ec);
    // Without a usable extension, or when the rename failed, the partial file is removed before
    // the error is returned.
    if (extension.empty() || ec) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      if (ec) return Failf("media {}: {}", id, ec.message());
      return Failf("media {}: no file type the render reads", id);
    }
    return file.string();
  }

  const MediaSources& sources_;
  fs::path work_dir_;
  const CancelToken& cancel_;
  std::map<std::string, std::string> downloaded_;  // URL to file
};

}  // namespace

std::string mediaFileExtension(std::string_view url, std::string_view content_type) {
  if (std::string own = urlPathExtension(url); !own.empty()) return own;
  // Drops parameters and case: "Video/MP4; codecs=avc1" is looked up as "video/mp4".
  const std::string type = AsciiLower(TrimSpace(content_type.substr(0, content_type.find(';'))));
  for (const ContentTypeExtension& known : kContentTypes) {
    if (known.type == type) return std::string(known.extension);
  }
  return "";
}

std::expected<std::map<std::string, std::string>, Error> BindMedia(
    const std::vector<MediaSource>& media, const std::set<std::string>& needed,
    const MediaSources& sources, const fs::path& work_dir, const CancelToken& cancel) {
  Binder binder(sources, work_dir, cancel);
  std::map<std::string, std::string> bound;
  for (const MediaSource& source : media) {
    // If an id occurs twice in the list, its first entry counts.
    if (!needed.contains(source.id) || bound.contains(source.id)) continue;
    auto path = binder.Bind(source);
    if (!path) return Fail(path.error());
    bound.emplace(source.id, std::move(*path));
  }
  return bound;
}

}  // namespace dr::exports
