// A stored cut's length and its thumbnail: a still taken from the first frame of its earliest
// video clip, written below the uploads root, handed to the media store and kept in the cut's
// `thumbnail` member; the previous thumbnail is removed once the cut points to the new one.
//
// Nothing here reports failure to the caller: progress and problems are printed as single
// lines on standard output, and a failed generation leaves the cut as it was.
#pragma once

#include <optional>

#include "backend/store/media_store.h"
#include "cut/cut.h"
#include "process/process.h"

namespace dr {

// Sets `duration` to the latest clip end on the timeline (at least 0.1), or 0 without tracks.
void UpdateDuration(Cut& cut);

struct VideoClipMedia {
  const Clip* clip = nullptr;
  const MediaSource* media = nullptr;
};

// The video-track clip with the smallest start whose media is a video (the first one met on a
// tie), or nullopt. The pointers point into `cut`.
std::optional<VideoClipMedia> firstVideoClipMedia(const Cut& cut);

// Generates a new thumbnail from the first video clip and stores it in `cut.thumbnail`.
// `downloader` may be null; ffmpeg runs through `run`.
void UpdateThumbnail(Cut& cut, MediaDownloader* downloader, const ProcessRunner& run = RunProcess);

// Deletes a stored thumbnail (in the media store and below the uploads root); values that are
// not a cut thumbnail's are left alone.
void removeCutThumbnail(std::string_view thumbnail, MediaDownloader* downloader);

}  // namespace dr
