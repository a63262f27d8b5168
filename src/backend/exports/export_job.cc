/*
 * Carries a claimed job through planning, media binding, rendering and storing, and decides how it
 * ends. RunClaimedJob prepares the work directory and hands over to JobRun, whose render step
 * fills cut_, duration_ and sources_ for the finish and fail steps. While rendering, a LeaseKeeper
 * watches the lease and a second thread turns the renderer's pipe output into progress updates.
 * The kind of an error chooses the ending: a lost lease writes nothing, a database failure leaves
 * the job to its lease, and other errors are recorded on the job unless the worker is stopping.
 */
#include "backend/exports/export_job.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "backend/exports/lease_keeper.h"
#include "backend/exports/progress_stream.h"
#include "backend/exports/random_id.h"
#include "backend/exports/work_directory.h"
#include "backend/records/cut_column.h"
#include "base/strings.h"
#include "json/utf8.h"
#include "planner/planner.h"
#include "process/unique_fd.h"

namespace dr::exports {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kStoredPrefix = "videos/exports/";
constexpr std::string_view kOutputName = "export.mp4";
constexpr std::string_view kExportFormat = "mp4";

// A statement of the worker's own failed: the job is not at fault and is left to its lease.
inline const Error kDatabaseFailure{"database failure", "exports.database"};

// Keeps the message but replaces the kind, which is what Run tests to tell the worker's own
// trouble from a fault of the job.
Error databaseFailure(const Error& cause) { return Error{cause.message, kDatabaseFailure.kind}; }

// Only a failed query counts as a database failure. A missing or deleted cut, or data that does
// not decode, is a plain error and so fails the job for good.
std::expected<Cut, Error> loadCut(const db::Handle& db, const std::string& cut_id) {
  auto rows = db.Query(
      "SELECT id, name, project_id, user_id, data, version FROM cuts "
      "WHERE id = ? AND deleted_at IS NULL",
      {cut_id});
  if (!rows) return Fail(databaseFailure(rows.error()));
  if (rows->empty()) return Failf("cut {} not found", OneLineText(cut_id));
  Cut cut;
  cut.id = rows->Text(0, "id").value_or("");
  cut.name = rows->Text(0, "name").value_or("");
  cut.project_id = rows->Text(0, "project_id").value_or("");
  cut.user_id = rows->Text(0, "user_id").value_or("");
  cut.version = rows->Int(0, "version").value_or(0);
  const ColumnValue* data = rows->Get(0, "data");
  if (Status st = Scan(cut.data, data != nullptr ? *data : ColumnValue{}); !st) {
    return Failf("cut {} does not decode: {}", OneLineText(cut_id), st.error().message);
  }
  return cut;
}

// What the render will ask for, found by planning the cut once without touching a file: the
// media it reads and the timeline's length.
struct RenderNeeds {
  std::set<std::string> media;
  double duration = 0;
};

// Runs the planner with a resolver that records each id it is asked for and answers with an
// invented path. A repeated id gets its first path again, so the first two distinct ids become
// /media-0.mp4 and /media-1.mp4 however often they occur.
std::expected<RenderNeeds, Error> renderNeeds(const Cut& cut) {
  RenderNeeds needs;
  std::map<std::string, std::string> placeholders;
  CutRenderInputs inputs;
  inputs.resolve = [&](const std::string& id) -> std::expected<std::string, Error> {
    needs.media.insert(id);
    auto [it, added] = placeholders.emplace(id, fmt::format("/media-{}.mp4", placeholders.size()));
    return it->second;
  };
  inputs.resolveByID = true;
  inputs.hasAudio = [](const std::string&) { return false; };
  inputs.localOnly = true;
  auto layout = layoutCut(cut, inputs);
  if (!layout) return Fail(layout.error());
  needs.duration = layout->timelineDuration;
  return needs;
}

// Built on the job id, not on the final cut's random id, so every attempt at a job stores under
// the same key.
std::string storedKey(const ClaimedJob& job, const FinalCut& final_cut) {
  return std::string(kStoredPrefix) + job.lease.job_id + final_cut.GetFileExtension();
}

// The store's directory as this process sees it (it prefixes every stored path).
std::string storeRoot(const LocalMediaStore& store) {
  // Resolves a sample key and cuts it off the end: /srv/media/videos/exports/x gives /srv/media/.
  // An empty result means the root is unknown, and fail then adds no replacement for it.
  const std::string key = std::string(kStoredPrefix) + "x";
  auto path = store.StoredPath(key);
  if (!path) return "";
  const std::string text = path->string();
  return text.ends_with(key) ? text.substr(0, text.size() - key.size()) : "";
}

class JobRun {
 public:
  // Keeps references to the context and the job, so both must outlive this object; the work path
  // is its own copy.
  JobRun(const JobContext& context, const ClaimedJob& job, fs::path work)
      : context_(context),
        job_(job),
        name_(OneLineText(job.lease.job_id)),
        work_(std::move(work)) {}

  void Run() {
    const Clock::time_point started = Clock::now();
    const CancelToken token;
    std::expected<fs::path, Error> output;
    LeaseKeeper::Ending ending = LeaseKeeper::Ending::kNone;
    {
      // The keeper lives only as long as the render. It is stopped before its ending is read, and
      // gone before any of the closing steps below writes to the job.
      LeaseKeeper keeper(context_.db, job_.lease, context_.options.lease, context_.stop, token);
      output = render(keeper, token);
      keeper.Stop();
      ending = keeper.ending();
    }
    // A stop that came before the keeper saw it still ends the job as a stop.
    if (ending == LeaseKeeper::Ending::kNone && !output && context_.stop.IsCancelled()) {
      ending = LeaseKeeper::Ending::kStopped;
    }
    // A lost lease comes first, even over a finished file, because another worker may hold the job
    // by now. A stop matters only without output: a render that finished just as the worker was
    // told to stop is still stored.
    if (ending == LeaseKeeper::Ending::kLost) return lost();
    if (!output) {
      if (ending == LeaseKeeper::Ending::kStopped) return release();
      if (Is(output.error(), kDatabaseFailure)) return notRecorded(output.error());
      return fail(output.error());
    }
    finish(*output, started);
  }

  void FailWith(const Error& error) { fail(error); }

 private:
  // Checks both tokens because the worker's stop may be set before the keeper has acted on it.
  bool stopping(const CancelToken& token) const {
    return token.IsCancelled() || context_.stop.IsCancelled();
  }

  std::expected<fs::path, Error> render(LeaseKeeper& keeper, const CancelToken& token) {
    auto cut = loadCut(context_.db, job_.cut_id);
    if (!cut) return Fail(cut.error());
    cut_ = std::move(*cut);
    auto needs = renderNeeds(cut_);
    if (!needs) return Fail(needs.error());
    duration_ = needs->duration;
    if (stopping(token)) return Fail(kCancelled);
    static const std::vector<MediaSource> kNoMedia;
    auto bound = BindMedia(cut_.data.media ? *cut_.data.media : kNoMedia, needs->media,
                           context_.media, work_, token);
    if (!bound) return Fail(bound.error());
    sources_ = std::move(*bound);
    if (stopping(token)) return Fail(kCancelled);

    int fds[2];
    // O_CLOEXEC keeps unrelated child processes from inheriting the write end; a copy held there
    // would keep the pipe open after the render.
    if (::pipe2(fds, O_CLOEXEC) != 0) return Failf("progress pipe: {}", std::strerror(errno));
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    std::thread follower([&] {
      FollowProgress(read_end.get(), duration_, context_.options.progress_interval,
                     [&](double fraction) {
                       // Only a lost lease has consequences here. Other failed progress writes are
                       // ignored, since progress is not worth ending a render for.
                       Status st = RecordProgress(context_.db, job_.lease, fraction);
                       if (!st && Is(st.error(), kLeaseLost)) keeper.MarkLost();
                     });
    });
    const std::string output = (work_ / kOutputName).string();
    Status rendered = context_.options.render(RenderRequest{.cancel = token,
                                                            .cut = cut_,
                                                            .sources = sources_,
                                                            .ffmpeg = context_.options.ffmpeg,
                                                            .ffprobe = context_.options.ffprobe,
                                                            .output = output,
                                                            .progress_fd = write_end.get()});
    // The reader sees end of file only when every write end is closed, so closing must come before
    // the join or the join could wait forever. The render's status is checked after it, so a
    // failed render also joins the thread.
    write_end.Reset();
    follower.join();
    if (!rendered) return Fail(rendered.error());
    std::error_code ec;
    // On an error file_size returns the largest value, not 0, so a missing file is caught by ec
    // alone.
    if (fs::file_size(output, ec) == 0 || ec) return Failf("the render wrote no {}", kOutputName);
    return fs::path(output);
  }

  void finish(const fs::path& output, Clock::time_point started) {
    FinishedExport result;
    result.final_cut.id = NewRandomId();
    result.final_cut.name = cut_.name;
    result.final_cut.export_settings.format = std::string(kExportFormat);
    const std::string key = storedKey(job_, result.final_cut);
    result.cut_id = job_.cut_id;
    result.project_id = cut_.project_id;
    result.user_id = job_.user_id;
    result.url = "/" + key;
    result.duration = duration_;
    result.cut_version = cut_.version;

    LocalMediaStore& store = context_.media.store;
    std::optional<Error> store_error;
    // CompleteJob gets the storing and its undoing as callbacks. store_error notes whether the
    // storing itself failed: that fails the job, while any other error apart from a lost lease
    // leaves the job unrecorded.
    Status done = CompleteJob(
        context_.db, job_.lease, result,
        [&]() -> Status {
          Status put = store.PersistGeneratedFile(key, output, "video/mp4");
          if (!put) store_error = put.error();
          return put;
        },
        [&] { (void)store.DeletePersistedFile(key); });
    if (done) {
      const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
      return log(fmt::format("completed in {:.1f}s as {}", seconds, result.url));
    }
    if (Is(done.error(), kLeaseLost)) return lost();
    if (store_error) return fail(Errorf("store export: {}", store_error->message));
    notRecorded(done.error());
  }

  // The work directory is listed with and without its slash. For a directory /w/a,
  // "/w/a/export.mp4" becomes "export.mp4" and a bare "/w/a" becomes "the work directory". Before
  // the cut is loaded and bound, sources_ is empty and adds nothing.
  void fail(const Error& error) {
    std::vector<std::pair<std::string, std::string>> replacements = {
        {work_.string() + "/", ""}, {work_.string(), "the work directory"}};
    for (const auto& [id, path] : sources_) replacements.emplace_back(path, "media " + id);
    if (std::string root = storeRoot(context_.media.store); !root.empty()) {
      replacements.emplace_back(root, "");
    }
    const std::string text = jobErrorText(error.message, replacements);
    Status written = FailJob(context_.db, job_.lease, text);
    if (written) return log("failed: " + text);
    if (Is(written.error(), kLeaseLost)) return lost();
    notRecorded(written.error());
  }

  void release() {
    Status written = ReleaseJob(context_.db, job_.lease);
    if (written) return log("back in the queue (the worker is stopping)");
    if (Is(written.error(), kLeaseLost)) return lost();
    notRecorded(written.error());
  }

  void lost() {
    auto reason = LostReason(context_.db, job_.lease);
    log("stopped, nothing written: " + (reason ? *reason : std::string("lease lost")));
  }

  void notRecorded(const Error& error) {
    log("not recorded, left to its lease: " + OneLineText(error.message));
  }

  void log(std::string_view what) { context_.log(fmt::format("job {}: {}", name_, what)); }

  const JobContext& context_;
  const ClaimedJob& job_;
  const std::string name_;
  const fs::path work_;
  Cut cut_;
  double duration_ = 0;
  std::map<std::string, std::string> sources_;
};

}  // namespace

std::string jobErrorText(std::string_view message,
                         const std::vector<std::pair<std::string, std::string>>& replacements) {
  std::vector<std::pair<std::string, std::string>> ordered;
  for (const auto& entry : replacements) {
    if (!entry.first.empty()) ordered.push_back(entry);
  }
  // Longest first lets a media file inside the store's directory match as that file before the
  // directory's shorter prefix can. Empty paths were left out above because they would match
  // everywhere without advancing.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::string text;
  // Scans the message once and appends replacements straight to the output, so replaced text is
  // never searched again.
  for (std::size_t at = 0; at < message.size();) {
    const auto match = std::find_if(ordered.begin(), ordered.end(), [&](const auto& entry) {
      return message.substr(at).starts_with(entry.first);
    });
    if (match != ordered.end()) {
      text += match->second;
      at += match->first.size();
      continue;
    }
    const char c = message[at++];
    text.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
  }
  text = json::ReplaceInvalidUtf8(text);
  std::size_t end = 0;
  // Cuts between characters: with 999 bytes kept, a two-byte character would make 1001, so the
  // text ends at 999. The minimum of 1 keeps the loop moving if no valid sequence is found.
  while (end < text.size()) {
    const std::size_t n = std::max<std::size_t>(1, json::ValidSequenceLength(text.substr(end)));
    if (end + n > kMaxErrorBytes) break;
    end += n;
  }
  text.resize(end);
  return text;
}

Status RunClaimedJob(const JobContext& context, const ClaimedJob& job) {
  const std::string name = OneLineText(job.lease.job_id);
  context.log(fmt::format("job {}: claimed, attempt {}{}", name, job.attempt,
                          job.takeover ? ", taken over from a stopped worker" : ""));
  const fs::path& root = context.options.work_root;
  if (job.takeover) RemoveWorkDirectory(root, job.previous_work_dir);
  // Declared before run so that the directory outlasts the job's use of it.
  auto work = WorkDirectory::Create(root, job.lease.token);
  if (!work) {
    if (Status back = ReleaseJob(context.db, job.lease); !back) {
      context.log(fmt::format("job {}: not given back: {}", name, back.error().message));
    }
    return Fail(work.error());
  }
  JobRun run(context, job, work->path());
  // The limit applies to takeovers only. This attempt has not run yet, so attempt 4 reports 3
  // stops.
  if (job.takeover && job.attempt > kMaxExportAttempts) {
    run.FailWith(
        Errorf("export abandoned: its worker stopped {} times before finishing", job.attempt - 1));
    return {};
  }
  run.Run();
  return {};
}

}  // namespace dr::exports
