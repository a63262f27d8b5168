// The queue of cut exports: rows of cut_export_jobs that workers claim under a lease, renew
// while they render, and then complete, fail or give back.
//
// The database's row locks are the only coordination. On PostgreSQL a claim is one statement
// that takes the oldest claimable row with FOR UPDATE SKIP LOCKED, so workers on any number of
// machines never claim the same job at once, and lease times come from the server's clock, so
// the machines' clocks need not agree. On SQLite (workers on one machine) a claim is a write
// transaction and lease times are this machine's.
//
// A job is claimable when it is `queued`, or `running` with its lease in the past (its worker
// died). A claim sets a fresh lease token, the lease's end, `work_started_at` and the work
// directory, and counts an attempt. Every later write of the job carries the token and
// `status = 'running'`: once the job was cancelled (status `cancelled`) or its lease passed to
// another worker, such a write changes nothing and fails with kLeaseLost, and the worker must
// stop and write nothing more. Database failures are returned as the engine's one error line.
// Thread-safe as the handle is.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/db/db.h"
#include "backend/records/final_cut.h"
#include "base/error.h"

namespace dr::exports {

// A guarded write found the job cancelled or leased to another worker.
inline const Error kLeaseLost{"export lease lost", "exports.lease_lost"};

// A worker's hold on one job.
struct Lease {
  std::string job_id;
  std::string token;
};

struct ClaimRequest {
  std::string token;     // the new lease token (random, never reused)
  std::string work_dir;  // recorded on the job, so that a successor can remove it
  std::chrono::milliseconds lease{};
};

struct ClaimedJob {
  Lease lease;
  std::string cut_id;
  std::string user_id;
  std::string profile;
  // This claim's number: 1 for a job's first render, more after its workers died.
  std::int64_t attempt = 0;
  // The job was taken over from a worker whose lease had passed; `previous_work_dir` is the
  // work directory that worker recorded (empty when none).
  bool takeover = false;
  std::string previous_work_dir;
};

// Claims the oldest claimable job, or gives nullopt when there is none.
[[nodiscard]] std::expected<std::optional<ClaimedJob>, Error> ClaimJob(const db::Handle& db,
                                                                       const ClaimRequest& request);

// Moves the lease's end to `lease` from now.
[[nodiscard]] Status RenewLease(const db::Handle& db, const Lease& lease,
                                std::chrono::milliseconds duration);

// Records render progress, 0..1.
[[nodiscard]] Status RecordProgress(const db::Handle& db, const Lease& lease, double progress);

// Gives the job back: `queued`, lease, work directory and progress cleared, and the attempt
// not counted (the worker stopped on purpose; it did not die).
[[nodiscard]] Status ReleaseJob(const db::Handle& db, const Lease& lease);

// Ends the job as `failed` with `error` (one line).
[[nodiscard]] Status FailJob(const db::Handle& db, const Lease& lease, std::string_view error);

// The exported cut that a completed job leaves in final_cuts.
struct FinishedExport {
  FinalCut final_cut;  // id, name and export settings
  std::string cut_id;
  std::string project_id;
  std::string user_id;
  std::string url;  // the stored file as a media reference ("/videos/exports/<job>.mp4")
  double duration = 0;
  std::int64_t cut_version = 0;
};

// In one transaction guarded by the lease: checks the lease (holding the job's row from then
// on), runs `store` (which puts the file in the media store), inserts the final_cuts row and
// sets the job `completed` with progress 1, `final_cut_id`, `output_url` and `completed_at`.
// When the transaction fails after `store` succeeded, `unstore` is run, so no stored file is
// left without its row.
[[nodiscard]] Status CompleteJob(const db::Handle& db, const Lease& lease,
                                 const FinishedExport& result, const std::function<Status()>& store,
                                 const std::function<void()>& unstore);

// Why a guarded write found nothing: "cancelled" when the job's status is `cancelled`, else
// "lease lost" (taken over, or gone).
[[nodiscard]] std::expected<std::string, Error> LostReason(const db::Handle& db,
                                                           const Lease& lease);

// Queues an export of the (live) cut `cut_id` for its owner; returns the new job's id. Fails
// with "cut <id> not found" when there is no such cut, "an export profile must have a name" for
// a blank profile.
[[nodiscard]] std::expected<std::string, Error> EnqueueExport(const db::Handle& db,
                                                              std::string_view cut_id,
                                                              std::string_view profile);

}  // namespace dr::exports
