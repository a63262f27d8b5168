// backend-admin export-worker and export enqueue (the worker itself:
// backend/exports/export_worker.h).
#include "backend/admin/export_commands.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "backend/admin/whole_number.h"
#include "backend/exports/export_queue.h"
#include "backend/exports/export_worker.h"
#include "backend/exports/work_directory.h"
#include "backend/exports/worker_settings.h"
#include "backend/net/asset_downloader.h"
#include "backend/store/media_store_local.h"
#include "backend/store/uploads.h"
#include "process/cpu_count.h"

namespace dr::admin {
namespace {

namespace fs = std::filesystem;

// The initial values are the defaults of the command line and are shown in its help. The lease
// stays text until runWorker parses it, so a bad one is reported when the action starts, not by
// the parser.
struct WorkerCommand {
  std::size_t workers = exports::DefaultWorkerCount(UsableCpuCount());
  std::string lease = "60s";
  bool once = false;
  std::string uploads;
};

struct EnqueueCommand {
  std::string cut;
  std::string profile = "default";
};

// Resolves the lease, both tools and the uploads directory first, so a wrong setting ends the
// command with one error before any worker starts. Then it gathers the options and services and
// hands over to RunExportWorkers, whose Status becomes the result of the command.
[[nodiscard]] Status runWorker(const CommandContext& context, const WorkerCommand& command) {
  auto lease = exports::ParseLease(command.lease);
  if (!lease) return Fail(lease.error());
  auto ffmpeg = exports::FindTool("ffmpeg", "FFMPEG_PATH");
  if (!ffmpeg) return Fail(ffmpeg.error());
  auto ffprobe = exports::FindTool("ffprobe", "FFPROBE_PATH");
  if (!ffprobe) return Fail(ffprobe.error());
  // An empty --uploads counts as not given. An empty result means that no absolute path could be
  // formed, and going on would put the work directories in the wrong place.
  const fs::path uploads = command.uploads.empty() ? UploadsRoot() : absoluteClean(command.uploads);
  if (uploads.empty()) return Failf("the uploads directory cannot be made absolute");

  exports::WorkerOptions options;
  options.workers = command.workers;
  options.lease = *lease;
  options.once = command.once;
  options.work_root = exports::WorkRoot(uploads);
  options.ffmpeg = std::move(*ffmpeg);
  options.ffprobe = std::move(*ffprobe);

  LocalMediaStore store = LocalMediaStore::FromEnvironment();
  // This mutex, the store and the services are locals that the worker run refers to, so it must be
  // finished with them when it returns.
  std::mutex log_mu;
  const exports::WorkerServices services{
      .open_database = [&context] { return OpenDatabase(context, db::SqliteCreate::kNever); },
      .store = store,
      .client = net::radizAssetDownloader(),
      .max_download_bytes = kDefaultMaxMediaDownloadBytes,
      .log =
          [&log_mu, &err = context.env.err](std::string_view line) {
            // Held over the text, the newline and the flush, so that lines logged by several
            // workers at once do not mix.
            std::lock_guard lock(log_mu);
            err << line << "\n" << std::flush;
          },
  };
  return exports::RunExportWorkers(options, services, context.env.cancel);
}

// Queues first and prints second: if standard output cannot be written, the command ends with
// status 1 although EnqueueExport has already succeeded.
[[nodiscard]] Status enqueue(const CommandContext& context, const EnqueueCommand& command) {
  auto db = OpenDatabase(context, db::SqliteCreate::kNever);
  if (!db) return Fail(db.error());
  auto id = exports::EnqueueExport(*db, command.cut, command.profile);
  if (!id) return Fail(id.error());
  return WriteOutput(context, *id + "\n");
}

}  // namespace

// Registers two top-level commands, export-worker and export, the second with a level of its own.
// Each keeps its options in a shared struct that the parser fills and the action reads later.
void AddExportCommands(CLI::App& app, CommandContext& context) {
  // Filled while `app` parses; live as long as the app.
  auto worker = std::make_shared<WorkerCommand>();
  CLI::App* sub = app.add_subcommand(
      "export-worker", "Render queued cut exports: claim, render, store, finish, until stopped");
  // capture_default_str records the value held at this moment, so the struct must already carry
  // its default.
  sub->add_option("--workers", worker->workers,
                  "Renders at once in this process (default: enough to fill this machine)")
      ->type_name("N")
      ->check(WholeNumber(1, 256, "a whole number from 1 to 256"))
      ->capture_default_str();
  sub->add_option("--lease", worker->lease,
                  "How long a claim holds a job without renewal; renewed at a third of it")
      ->capture_default_str();
  sub->add_flag("--once", worker->once, "Drain the queue, then exit");
  sub->add_option("--uploads", worker->uploads,
                  "Uploads root; work directories go to its temp/exports "
                  "(default: $UPLOADS_PATH, else uploads)");
  // The context is held by reference and the options by shared pointer, so a copy of the action
  // keeps the options alive after this function returns.
  sub->callback([&context, worker] {
    context.action = [&context, worker] { return runWorker(context, *worker); };
  });

  auto queued = std::make_shared<EnqueueCommand>();
  CLI::App* exports_app = app.add_subcommand("export", "Cut export jobs");
  // "export" has no action itself, so the parser refuses it without a subcommand; only the enqueue
  // callback below sets one.
  exports_app->require_subcommand(1);
  CLI::App* enqueue_app =
      exports_app->add_subcommand("enqueue", "Queue an export of a cut and print the job's id");
  // A missing --cut fails in the parser, before a database is opened.
  enqueue_app->add_option("--cut", queued->cut, "The cut's id")->required();
  enqueue_app->add_option("--profile", queued->profile, "The export profile")
      ->capture_default_str();
  enqueue_app->callback([&context, queued] {
    context.action = [&context, queued] { return enqueue(context, *queued); };
  });
}

}  // namespace dr::admin
