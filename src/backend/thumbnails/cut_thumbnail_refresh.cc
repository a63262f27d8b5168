/*
 * Rebuilds one cut's thumbnail from its stored row instead of from the caller's record: the row is
 * read, passed through UpdateThumbnail, and the resulting value is written back by an update that
 * skips soft-deleted rows. The caller's record changes only after that update has touched a row.
 * The asynchronous form runs the same steps on a detached thread and signals completion, not
 * success, through a shared future.
 */
#include "backend/thumbnails/cut_thumbnail_refresh.h"

#include <optional>
#include <system_error>
#include <thread>

#include "backend/records/cut_column.h"
#include "backend/thumbnails/cut_thumbnail.h"
#include "backend/thumbnails/thumbnail_print.h"

namespace dr {
namespace {

constexpr std::string_view kSelectCut =
    "SELECT id, thumbnail, data FROM cuts WHERE id = ? AND deleted_at IS NULL ORDER BY id LIMIT 1";
constexpr std::string_view kUpdateThumbnail =
    "UPDATE cuts SET thumbnail = ? WHERE id = ? AND deleted_at IS NULL";

// The stored row of `id`, nullopt when there is none.
[[nodiscard]] std::expected<std::optional<Cut>, Error> reloadCut(const db::Handle& db,
                                                                 const std::string& id) {
  auto rows = db.Query(kSelectCut, {id});
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<Cut>();
  Cut cut;
  cut.id = rows->Text(0, "id").value_or("");
  cut.thumbnail = rows->Text(0, "thumbnail").value_or("");
  const ColumnValue* data = rows->Get(0, "data");
  if (Status scanned = Scan(cut.data, data != nullptr ? *data : ColumnValue{}); !scanned) {
    return std::unexpected(scanned.error());
  }
  return std::optional<Cut>(std::move(cut));
}

}  // namespace

void RepairThumbnail(Cut& cut, const db::Handle* db, MediaDownloader* downloader) {
  if (db == nullptr || cut.id.empty()) return;
  const db::Handle session = db->WithCancel(CancelToken::Background());

  auto reloaded = reloadCut(session, cut.id);
  if (!reloaded) {
    printThumbnailLine("⚠️  Failed to reload cut {} for thumbnail update: {}", cut.id,
                       reloaded.error().message);
    return;
  }
  if (!*reloaded) return;
  Cut& stored = **reloaded;

  UpdateThumbnail(stored, downloader);
  // UpdateThumbnail returns no status, and a failed run leaves the loaded value in place. An empty
  // value therefore means there is nothing to store, while a cut that already had a thumbnail goes
  // on to the update even when its value is unchanged.
  if (stored.thumbnail.empty()) return;

  auto changed = session.Exec(kUpdateThumbnail, {stored.thumbnail, stored.id});
  if (!changed) {
    printThumbnailLine("⚠️  Failed to persist thumbnail for cut {}: {}", cut.id,
                       changed.error().message);
    return;
  }
  // The row can be deleted while the thumbnail is being made; then no row matches and the caller's
  // record keeps its value.
  if (*changed == 0) return;
  cut.thumbnail = stored.thumbnail;
  printThumbnailLine("🔄 Updated thumbnail in database for cut {}", cut.id);
}

std::shared_future<void> UpdateThumbnailAsync(const Cut& cut, const db::Handle* db,
                                              std::shared_ptr<MediaDownloader> downloader) {
  std::promise<void> done;
  // The future has to be taken before the promise moves into the task.
  std::shared_future<void> finished = done.get_future().share();
  std::optional<db::Handle> own_db;
  if (db != nullptr) own_db = *db;
  auto task = [id = cut.id, own_db = std::move(own_db), downloader = std::move(downloader),
               done = std::move(done)]() mutable {
    Cut fresh;
    fresh.id = id;
    RepairThumbnail(fresh, own_db ? &*own_db : nullptr, downloader.get());
    // Let go of the connection and the store before telling waiters that the task is over.
    own_db.reset();
    downloader.reset();
    done.set_value();
  };
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& err) {
    // No thread to be had: the refresh is skipped, as any other failure of it would be.
    printThumbnailLine("⚠️  Failed to start thumbnail update for cut {}: {}", cut.id,
                       err.what());
    // The first promise was moved into a task that never ran, so its future would report a broken
    // promise. A second one, already fulfilled, lets waiters return normally.
    std::promise<void> skipped;
    skipped.set_value();
    return skipped.get_future().share();
  }
  return finished;
}

}  // namespace dr
