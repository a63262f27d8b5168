/*
 * Carries a cut export job through its states as rows of cut_export_jobs. EnqueueExport adds a
 * queued row, and ClaimJob turns the oldest claimable one into a running row under a new token, by
 * one statement on PostgreSQL or a write transaction on SQLite. RenewLease, RecordProgress,
 * ReleaseJob, FailJob and CompleteJob then build only a SET list and hand it to updateLeased,
 * which adds the lease guard and reports kLeaseLost when no row matched. Placeholders are
 * positional, so each function must append its values to the argument list in the order in which
 * their question marks appear in the SQL.
 */
#include "backend/exports/export_queue.h"

#include <fmt/format.h>

#include "backend/exports/random_id.h"
#include "base/strings.h"
#include "base/timestamp.h"
#include "json/writer.h"

namespace dr::exports {
namespace {

// Glued straight onto a SET list, hence the leading space. Both conditions are needed: a cancel
// may leave the token in place, so the status catches it, while a takeover leaves the status
// `running`, so the token catches that.
constexpr std::string_view kLeaseGuard =
    " WHERE id = ? AND worker_lease_token = ? AND status = 'running'";

// Times of the lease: the PostgreSQL server's clock, or this machine's on SQLite (stored as
// RFC 3339 text to the millisecond and compared through julianday()). Each call returns its
// SQL text and appends the value it binds, if any, to `args`: build statements left to right.
class SqlClock {
 public:
  explicit SqlClock(const db::Handle& db)
      : postgres_(db.IsPostgres()), now_(nowToTheMillisecond()) {}

  std::string Now(db::Args& args) const {
    if (postgres_) return "now()";
    args.emplace_back(now_);
    return "?";
  }

  // PostgreSQL gets the length in seconds as a double, so 1500 ms binds 1.5 and keeps its
  // fraction. SQLite gets the finished end time instead.
  std::string After(std::chrono::milliseconds duration, db::Args& args) const {
    if (postgres_) {
      args.emplace_back(std::chrono::duration<double>(duration).count());
      return "now() + make_interval(secs => ?)";
    }
    args.emplace_back(Timestamp{.utc = now_.utc + duration, .offset_seconds = 0});
    return "?";
  }

  // SQL that is true when the time in `column` has passed.
  std::string Passed(std::string_view column, db::Args& args) const {
    // The comparison is strict, so a lease that ends exactly now still holds. A NULL column makes
    // the condition NULL, which a WHERE clause does not accept as true.
    if (postgres_) return fmt::format("{} < now()", column);
    args.emplace_back(now_);
    return fmt::format("julianday({}) < julianday(?)", column);
  }

 private:
  static Timestamp nowToTheMillisecond() {
    return Timestamp{.utc = std::chrono::floor<std::chrono::milliseconds>(NowUTC().utc),
                     .offset_seconds = 0};
  }

  bool postgres_;
  // Read once when the object is built, so the times of one statement agree with each other on
  // SQLite. Make a new SqlClock for each operation: a kept one would compute lease ends from an
  // old time.
  Timestamp now_;
};

// UPDATE of the leased job: `set` (with its values in `args`), guarded by the lease.
[[nodiscard]] Status updateLeased(const db::Handle& db, const Lease& lease, std::string_view set,
                                  db::Args args) {
  // The guard's two placeholders come after those of `set`, so the id and token go last. For
  // RecordProgress on SQLite the list ends up as progress, now, id, token; on PostgreSQL it is
  // progress, id, token.
  args.emplace_back(lease.job_id);
  args.emplace_back(lease.token);
  auto changed = db.Exec(fmt::format("UPDATE cut_export_jobs SET {}{}", set, kLeaseGuard), args);
  if (!changed) return Fail(changed.error());
  // Both engines count the rows matched, even when the new values equal the old ones, so zero
  // means the guard failed and not that nothing differed.
  if (*changed == 0) return Fail(kLeaseLost);
  return {};
}

std::string textOr(const db::Rows& rows, std::string_view column) {
  return rows.Text(0, column).value_or("");
}

// The previous status and directory come in separately because the claim has already overwritten
// them in the job's row.
ClaimedJob claimedFrom(const db::Rows& rows, const ClaimRequest& request,
                       std::string_view previous_status, std::string previous_work_dir) {
  ClaimedJob job;
  job.lease = {.job_id = textOr(rows, "id"), .token = request.token};
  job.cut_id = textOr(rows, "cut_id");
  job.user_id = textOr(rows, "user_id");
  job.profile = textOr(rows, "profile");
  job.attempt = rows.Int(0, "attempts").value_or(0);
  // Claims pick only queued rows and running rows with a passed lease, so a previous status of
  // `running` is enough to prove a takeover.
  job.takeover = previous_status == "running";
  if (job.takeover) job.previous_work_dir = std::move(previous_work_dir);
  return job;
}

// One statement: the oldest claimable row, locked and skipped by every other claim until this
// one commits, is leased in the same statement.
std::expected<std::optional<ClaimedJob>, Error> claimPostgres(const db::Handle& db,
                                                              const ClaimRequest& request) {
  // The CTE keeps the old status and work directory, which the UPDATE then overwrites; RETURNING
  // gives them back beside the new `attempts` (0 before a first claim, 1 returned). Jobs created
  // at the same time are taken in order of id.
  auto rows = db.Query(
      "WITH picked AS ("
      "SELECT id, status AS previous_status, work_dir AS previous_work_dir "
      "FROM cut_export_jobs "
      "WHERE status = 'queued' OR (status = 'running' AND worker_lease_until < now()) "
      "ORDER BY created_at, id LIMIT 1 FOR UPDATE SKIP LOCKED) "
      "UPDATE cut_export_jobs AS j SET status = 'running', worker_lease_token = ?, "
      "worker_lease_until = now() + make_interval(secs => ?), work_started_at = now(), "
      "work_dir = ?, attempts = j.attempts + 1, progress = 0, error = NULL, updated_at = now() "
      "FROM picked WHERE j.id = picked.id "
      "RETURNING j.id, j.cut_id, j.user_id, j.profile, j.attempts, picked.previous_status, "
      "picked.previous_work_dir",
      {request.token, std::chrono::duration<double>(request.lease).count(), request.work_dir});
  if (!rows) return Fail(rows.error());
  // Nothing came back because no row is claimable or because other claims have locked those that
  // are, so this does not prove that the queue is empty.
  if (rows->empty()) return std::nullopt;
  return claimedFrom(*rows, request, textOr(*rows, "previous_status"),
                     textOr(*rows, "previous_work_dir"));
}

// SQLite serialises writers: the write transaction holds the database from the pick on.
std::expected<std::optional<ClaimedJob>, Error> claimSqlite(const db::Handle& db,
                                                            const ClaimRequest& request) {
  std::optional<ClaimedJob> claimed;
  Status st = db.WriteTransaction([&](const db::Handle& tx) -> Status {
    // Built inside the transaction, so that time spent waiting for it to begin is not taken off
    // the new lease.
    const SqlClock clock(tx);
    db::Args pick_args;
    const std::string expired = clock.Passed("worker_lease_until", pick_args);
    auto picked = tx.Query(
        "SELECT id, status, work_dir FROM cut_export_jobs "
        "WHERE status = 'queued' OR (status = 'running' AND " +
            expired +
            ") "
            "ORDER BY julianday(created_at), id LIMIT 1",
        pick_args);
    if (!picked) return Fail(picked.error());
    if (picked->empty()) return {};
    const std::string id = textOr(*picked, "id");

    // Values from here on follow the SQL text: token, lease end, start time, work directory,
    // update time, id. Moving a clock call or the work directory without moving its SQL would bind
    // values to the wrong columns.
    db::Args args{request.token};
    std::string sql = "UPDATE cut_export_jobs SET status = 'running', worker_lease_token = ?, ";
    sql += "worker_lease_until = " + clock.After(request.lease, args);
    sql += ", work_started_at = " + clock.Now(args);
    args.emplace_back(request.work_dir);
    sql += ", work_dir = ?, attempts = attempts + 1, progress = 0, error = NULL, updated_at = ";
    sql += clock.Now(args) + " WHERE id = ?";
    args.emplace_back(id);
    if (auto changed = tx.Exec(sql, args); !changed) return Fail(changed.error());

    // Reads the row again to get `attempts` after the increment. The old status and work directory
    // can come only from the pick made before the UPDATE.
    auto rows = tx.Query(
        "SELECT id, cut_id, user_id, profile, attempts FROM cut_export_jobs WHERE id = ?", {id});
    if (!rows) return Fail(rows.error());
    claimed = claimedFrom(*rows, request, textOr(*picked, "status"), textOr(*picked, "work_dir"));
    return {};
  });
  // `claimed` may be filled although the transaction then failed to commit, so the error has to be
  // looked at first.
  if (!st) return Fail(st.error());
  return claimed;
}

std::expected<std::string, Error> exportSettingsJson(const FinalCut& final_cut) {
  json::Writer writer;
  writer.BeginObject();
  writer.Key("format");
  writer.String(final_cut.export_settings.format);
  writer.EndObject();
  return std::move(writer).Finish();
}

// Must be given the transaction's handle, so that the row disappears with the rest on a rollback.
// With no conflict rule, an id that is already in final_cuts is an error and never an overwrite.
[[nodiscard]] Status insertFinalCut(const db::Handle& db, const FinishedExport& result) {
  auto settings = exportSettingsJson(result.final_cut);
  if (!settings) return Fail(settings.error());
  const Timestamp now = NowUTC();
  auto inserted = db.Insert(db::InsertStatement{
      .table = "final_cuts",
      .columns = {"id", "cut_id", "project_id", "user_id", "name", "url", "duration",
                  "export_settings", "cut_version", "created_at", "updated_at"},
      .values = {result.final_cut.id, result.cut_id, result.project_id, result.user_id,
                 result.final_cut.name, result.url, result.duration, *settings, result.cut_version,
                 now, now},
      .on_conflict = std::nullopt});
  if (!inserted) return Fail(inserted.error());
  return {};
}

}  // namespace

std::expected<std::optional<ClaimedJob>, Error> ClaimJob(const db::Handle& db,
                                                         const ClaimRequest& request) {
  return db.IsPostgres() ? claimPostgres(db, request) : claimSqlite(db, request);
}

// The guard looks at the token and not at the time, so a worker that is late can still renew a
// lease that has passed, as long as nobody has taken the job over.
Status RenewLease(const db::Handle& db, const Lease& lease, std::chrono::milliseconds duration) {
  const SqlClock clock(db);
  db::Args args;
  std::string set = "worker_lease_until = " + clock.After(duration, args);
  set += ", updated_at = " + clock.Now(args);
  return updateLeased(db, lease, set, std::move(args));
}

// Does not move the lease's end: a worker that only reports progress still loses its job in time
// and must call RenewLease as well.
Status RecordProgress(const db::Handle& db, const Lease& lease, double progress) {
  const SqlClock clock(db);
  db::Args args{progress};
  const std::string set = "progress = ?, updated_at = " + clock.Now(args);
  return updateLeased(db, lease, set, std::move(args));
}

// Takes back the 1 that the claim added, so a job claimed once goes from 1 to 0 and its next claim
// is attempt 1 again; the CASE keeps the count from going below 0. `created_at` is untouched, so
// the job keeps its place in the queue.
Status ReleaseJob(const db::Handle& db, const Lease& lease) {
  const SqlClock clock(db);
  db::Args args;
  const std::string set =
      "status = 'queued', worker_lease_token = NULL, worker_lease_until = NULL, "
      "work_dir = NULL, work_started_at = NULL, progress = 0, "
      "attempts = CASE WHEN attempts > 0 THEN attempts - 1 ELSE 0 END, updated_at = " +
      clock.Now(args);
  return updateLeased(db, lease, set, std::move(args));
}

// Progress and attempts stay as they were. Clearing `work_dir` means that the row no longer names
// the directory, and no claim picks a `failed` row.
Status FailJob(const db::Handle& db, const Lease& lease, std::string_view error) {
  const SqlClock clock(db);
  db::Args args{std::string(error)};
  const std::string set =
      "status = 'failed', error = ?, worker_lease_token = NULL, worker_lease_until = NULL, "
      "work_dir = NULL, updated_at = " +
      clock.Now(args);
  return updateLeased(db, lease, set, std::move(args));
}

Status CompleteJob(const db::Handle& db, const Lease& lease, const FinishedExport& result,
                   const std::function<Status()>& store, const std::function<void()>& unstore) {
  // Lives outside the transaction's function because it must still be known after a rollback,
  // which cannot undo what `store` did.
  bool stored = false;
  Status st = db.WriteTransaction([&](const db::Handle& tx) -> Status {
    const SqlClock clock(tx);
    // Holds the job's row (PostgreSQL) or the database (SQLite) until the commit, so that no
    // cancel or takeover can slip in between the check and the completion.
    db::Args touch_args;
    // The new time matters little here; the write is made for the lock and the guard check that
    // come with it.
    const std::string touch = "updated_at = " + clock.Now(touch_args);
    if (Status held = updateLeased(tx, lease, touch, std::move(touch_args)); !held) return held;
    if (Status put = store(); !put) return put;
    // Set only after `store` succeeded, so a refused store is never followed by `unstore`.
    stored = true;
    if (Status row = insertFinalCut(tx, result); !row) return row;
    db::Args args{result.final_cut.id, result.url};
    std::string set =
        "status = 'completed', progress = 1, final_cut_id = ?, output_url = ?, error = NULL, "
        "worker_lease_token = NULL, worker_lease_until = NULL, work_dir = NULL, completed_at = ";
    set += clock.Now(args);
    set += ", updated_at = " + clock.Now(args);
    return updateLeased(tx, lease, set, std::move(args));
  });
  // Tested after the transaction has ended, so a failed commit undoes the stored file just as a
  // failed insert or update does.
  if (!st && stored) unstore();
  return st;
}

std::expected<std::string, Error> LostReason(const db::Handle& db, const Lease& lease) {
  auto rows = db.Query("SELECT status FROM cut_export_jobs WHERE id = ?", {lease.job_id});
  if (!rows) return Fail(rows.error());
  return textOr(*rows, "status") == "cancelled" ? "cancelled" : "lease lost";
}

std::expected<std::string, Error> EnqueueExport(const db::Handle& db, std::string_view cut_id,
                                                std::string_view profile) {
  auto cut = db.Query("SELECT user_id FROM cuts WHERE id = ? AND deleted_at IS NULL",
                      {std::string(cut_id)});
  if (!cut) return Fail(cut.error());
  // The cut is checked before the profile, so a missing cut with a blank profile is reported as
  // not found.
  if (cut->empty()) return Failf("cut {} not found", OneLineText(cut_id));
  if (IsBlank(profile)) return Failf("an export profile must have a name");
  const std::string id = NewRandomId();
  // This becomes `created_at`, which decides the job's place in the queue. It is this machine's
  // clock on both engines, unlike the lease times.
  const Timestamp now = NowUTC();
  auto inserted = db.Insert(
      db::InsertStatement{.table = "cut_export_jobs",
                          .columns = {"id", "cut_id", "user_id", "status", "progress", "profile",
                                      "created_at", "updated_at"},
                          .values = {id, std::string(cut_id), textOr(*cut, "user_id"),
                                     std::string("queued"), 0.0, std::string(profile), now, now},
                          .on_conflict = std::nullopt});
  if (!inserted) return Fail(inserted.error());
  return id;
}

}  // namespace dr::exports
