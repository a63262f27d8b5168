/*
 * Runs a set of export workers, each a thread with its own database connection, until `stop` fires
 * or, with `once`, until no job can be claimed. RunExportWorkers opens the connections, checks the
 * schema and clears abandoned work directories before any thread starts. Each thread then repeats
 * workerLoop, which claims a job and passes it to RunClaimedJob, sleeping when the queue is empty
 * or a claim fails. The first error of any worker is returned once all threads have ended.
 */
#include "backend/exports/export_worker.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "backend/exports/export_job.h"
#include "backend/exports/random_id.h"
#include "backend/exports/work_directory.h"
#include "render/desktop_render.h"

namespace dr::exports {
namespace {

namespace fs = std::filesystem;

// The wait doubles with each failed claim in a row and is capped: 1, 2, 4, 8, 16, then 30 seconds.
constexpr auto kFirstRetry = std::chrono::seconds(1);
constexpr auto kLongestRetry = std::chrono::seconds(30);

// Sleeps for `duration` or until `stop` fires.
void pause(const CancelToken& stop, std::chrono::milliseconds duration) {
  // A signal may end the poll early, which only makes the loop in workerLoop try sooner.
  pollfd fd{.fd = stop.WaitFd(), .events = POLLIN, .revents = 0};
  if (!stop.IsCancelled()) ::poll(&fd, 1, static_cast<int>(duration.count()));
}

[[nodiscard]] Status checkSchema(const db::Handle& db) {
  auto has = db.HasColumn("cut_export_jobs", "attempts");
  if (!has) return Fail(has.error());
  if (!*has) {
    return Failf("cut_export_jobs lacks the attempts column: run backend-admin migrate up");
  }
  return {};
}

// Work directories that no running job names were left by a killed worker on this machine.
void sweepWorkDirectories(const db::Handle& db, const fs::path& root, const LogFunction& log) {
  for (const fs::path& dir : ListWorkDirectories(root)) {
    // Compares text, so the path listed here must be spelled as workerLoop wrote it into the row,
    // the work root joined with the token.
    auto rows = db.Query("SELECT id FROM cut_export_jobs WHERE work_dir = ? AND status = 'running'",
                         {dir.string()});
    if (!rows) {
      log("worker: work directories not swept: " + rows.error().message);
      // Without an answer from the database a directory may still be in use, so the sweep ends and
      // removes nothing more.
      return;
    }
    if (rows->empty()) RemoveWorkDirectory(root, dir.string());
  }
}

[[nodiscard]] Status workerLoop(const JobContext& context) {
  const WorkerOptions& options = context.options;
  std::chrono::milliseconds retry = kFirstRetry;
  while (!context.stop.IsCancelled()) {
    // A new token for each claim names both the lease and the work directory, so a takeover never
    // shares a directory with the worker it replaces.
    const std::string token = NewRandomId();
    auto claimed =
        ClaimJob(context.db, ClaimRequest{.token = token,
                                          .work_dir = (options.work_root / token).string(),
                                          .lease = options.lease});
    if (!claimed) {
      if (options.once) return Fail(Wrap(claimed.error(), "claim: " + claimed.error().message));
      context.log(fmt::format("worker: claim failed, again in {}s: {}",
                              std::chrono::duration_cast<std::chrono::seconds>(retry).count(),
                              claimed.error().message));
      pause(context.stop, retry);
      retry = std::min<std::chrono::milliseconds>(retry * 2, kLongestRetry);
      continue;
    }
    // An empty queue also counts as success, so the next failure waits 1 second again.
    retry = kFirstRetry;
    if (!*claimed) {
      if (options.once) return {};
      pause(context.stop, options.idle_poll);
      continue;
    }
    if (Status st = RunClaimedJob(context, **claimed); !st) return st;
  }
  return {};
}

}  // namespace

Status DesktopRender(const RenderRequest& request) {
  return RenderDesktopCut(request.cancel, request.cut, request.sources, request.ffmpeg,
                          request.ffprobe, request.output, request.progress_fd);
}

Status RunExportWorkers(const WorkerOptions& options, const WorkerServices& services,
                        const CancelToken& stop) {
  if (options.workers == 0) return Failf("at least one worker is needed");
  // Statements of the workers are never interrupted: what a worker has claimed it must still
  // be able to give back after `stop`.
  std::vector<db::Handle> connections;
  for (std::size_t i = 0; i < options.workers; ++i) {
    auto opened = services.open_database();
    if (!opened) return Fail(opened.error());
    connections.push_back(opened->WithCancel(CancelToken::Background()));
  }
  if (Status schema = checkSchema(connections.front()); !schema) return schema;
  // Runs before this process's workers claim anything, so none of their new directories can be
  // caught in it.
  sweepWorkDirectories(connections.front(), options.work_root, services.log);

  const MediaSources media{.store = services.store,
                           .client = services.client,
                           .max_download_bytes = services.max_download_bytes};
  std::mutex mu;
  std::optional<Error> first_error;
  std::vector<std::thread> workers;
  for (const db::Handle& db : connections) {
    // The handle is copied into the thread; everything else is used by reference, which holds
    // because the threads are joined before this function returns.
    workers.emplace_back([&, db] {
      const JobContext context{
          .db = db, .options = options, .media = media, .stop = stop, .log = services.log};
      if (Status st = workerLoop(context); !st) {
        std::lock_guard lock(mu);
        // Later errors are dropped, and an error ends only its own worker while the others carry
        // on.
        if (!first_error) first_error = st.error();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  if (first_error) return Fail(*first_error);
  return {};
}

}  // namespace dr::exports
