// Refreshing a stored cut's thumbnail in the database: reload the row, generate a new
// thumbnail, write it back. Also as a background task that leaves the caller's record alone.
//
// Nothing fails to the caller: a missing row stops silently, other problems print one warning
// line on standard output. The work runs on a database session of its own, so cancelling the
// caller's session does not stop it.
#pragma once

#include <future>
#include <memory>

#include "backend/db/db.h"
#include "backend/store/media_store.h"
#include "cut/cut.h"

namespace dr {

// Reloads cut.id's row ("id", "thumbnail", "data"), runs UpdateThumbnail on it and stores the
// new thumbnail; when a row changed, cut.thumbnail takes the new value. Does nothing without a
// database or an id. `downloader` may be null.
void RepairThumbnail(Cut& cut, const db::Handle* db, MediaDownloader* downloader);

// Starts RepairThumbnail on a new record holding only cut.id and returns at once. The future
// becomes ready when the task has finished; dropping it does not wait. The task keeps its own
// copy of the handle and a share of the downloader.
std::shared_future<void> UpdateThumbnailAsync(const Cut& cut, const db::Handle* db,
                                              std::shared_ptr<MediaDownloader> downloader);

}  // namespace dr
