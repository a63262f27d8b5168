/*
 * Derives a cut's duration and thumbnail from its timeline. For the thumbnail, the earliest video
 * clip that has matching media is chosen, its file is resolved to a local path, a frame is
 * generated, and only then is the cut changed and the old image removed. Nothing is returned to
 * the caller: outcomes are printed, and a refresh that fails leaves the previous thumbnail in
 * place.
 */
#include "backend/thumbnails/cut_thumbnail.h"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>

#include "backend/thumbnails/thumbnail_generate.h"
#include "backend/thumbnails/thumbnail_paths.h"
#include "backend/thumbnails/thumbnail_print.h"
#include "backend/thumbnails/thumbnail_video_source.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

constexpr double kMinCutDuration = 0.1;

bool hasTracks(const Cut& cut) {
  const auto& timeline = cut.data.timeline;
  return timeline && timeline->tracks && !timeline->tracks->empty();
}

}  // namespace

void UpdateDuration(Cut& cut) {
  if (!hasTracks(cut)) {
    cut.duration = 0;
    printThumbnailLine("📏 Cut duration updated: no timeline data available");
    return;
  }
  double max_end = 0;
  for (const Track& track : *cut.data.timeline->tracks) {
    if (!track.clips) continue;
    // The furthest end counts, not the last clip: clips at 2 for 3 seconds and at 4 for 0.5 give
    // 5, not 4.5.
    for (const Clip& clip : *track.clips) max_end = std::max(max_end, clip.start + clip.duration);
  }
  // Tracks without any clips give 0.1 rather than 0; a duration of 0 is kept for a cut that has no
  // tracks at all.
  max_end = std::max(max_end, kMinCutDuration);
  cut.duration = max_end;
  printThumbnailLine("📏 Cut duration updated (timeline): max_end_time={:.3f}s", max_end);
}

// The result points into the cut's own clip and media lists, so it is valid only while those stay
// unchanged.
std::optional<VideoClipMedia> firstVideoClipMedia(const Cut& cut) {
  if (!hasTracks(cut) || !cut.data.media || cut.data.media->empty()) return std::nullopt;
  std::map<std::string, const MediaSource*, std::less<>> videos;
  for (const MediaSource& media : *cut.data.media) {
    // If two video entries share an id, the later one wins.
    if (media.type == "video") videos[media.id] = &media;
  }
  std::optional<VideoClipMedia> chosen;
  for (const Track& track : *cut.data.timeline->tracks) {
    if (track.kind != "video" || !track.clips) continue;
    for (const Clip& clip : *track.clips) {
      auto it = videos.find(clip.media_id);
      if (it == videos.end()) continue;
      // The strict comparison keeps the first clip found when two start together, so earlier
      // tracks take precedence.
      if (!chosen || clip.start < chosen->clip->start) chosen = VideoClipMedia{&clip, it->second};
    }
  }
  return chosen;
}

// Removes the stored copy and the local copy independently: a failure in the store is printed and
// the local file is still tried. Without a storage key or a downloader, only the local file is
// handled.
void removeCutThumbnail(std::string_view thumbnail, MediaDownloader* downloader) {
  if (thumbnail.empty()) return;
  const std::string key = cutThumbnailStorageKey(thumbnail);
  if (!key.empty() && downloader != nullptr) {
    if (Status deleted = downloader->DeletePersistedFile(key); !deleted) {
      printThumbnailLine("⚠️ Failed to remove old thumbnail {}: {}", key,
                         deleted.error().message);
    }
  }
  const fs::path local = thumbnailLocalPath(thumbnail);
  if (local.empty()) return;
  std::error_code ec;
  const bool removed = fs::remove(local, ec);
  if (ec) {
    printThumbnailLine("⚠️ Failed to remove old thumbnail {}: {}", local.string(),
                       ec.message());
  } else if (removed) {
    printThumbnailLine("🗑️ Cleaned up old thumbnail: {}", local.string());
  }
}

void UpdateThumbnail(Cut& cut, MediaDownloader* downloader, const ProcessRunner& run) {
  const std::optional<VideoClipMedia> first = firstVideoClipMedia(cut);
  if (!first) return;
  // Copies: the cut's media list must not be read through pointers once the cut changes.
  const std::string url = first->media->url;
  const double seek = first->clip->in;

  const fs::path video = getVideoPath(url, downloader);
  if (video.empty()) {
    printThumbnailLine("⚠️ Could not resolve video path for URL: {}", url);
    return;
  }
  std::error_code ec;
  // Gives up only when the file is known to be missing. If the check itself fails, the generator
  // still gets its chance and reports its own error.
  if (!fs::exists(video, ec) && !ec) {
    printThumbnailLine("⚠️ Video file does not exist: {}", video.string());
    return;
  }

  auto generated = generateVideoThumbnail(cut.id, video, downloader, seek, run);
  if (!generated) {
    printThumbnailLine("⚠️ Failed to generate thumbnail for cut {}: {}", cut.id,
                       generated.error().message);
    // The resolved video may be a temporary download, so it is released on this path as well as
    // after success.
    removeTempVideoIfNeeded(video);
    return;
  }
  removeTempVideoIfNeeded(video);
  const std::string previous = cut.thumbnail;
  cut.thumbnail = *generated;
  // The old image goes only after the new one exists. If both have the same name, removing the
  // previous value would delete the file just generated, hence the comparison.
  if (!previous.empty() && previous != cut.thumbnail) removeCutThumbnail(previous, downloader);
  printThumbnailLine("✅ Generated thumbnail for cut {} (timeline): {}", cut.id, cut.thumbnail);
}

}  // namespace dr
