// One claimed export job, from its claim to its end: load the cut, bind its media, render it
// in the job's work directory with the lease kept and progress written, then store the MP4 and
// complete the job, or fail it with one line, or give it back when the worker stops, or write
// nothing once the lease is lost. The work directory is removed on every way out.
//
// A job taken over from a dead worker first removes that worker's work directory (when it is on
// this machine) and, past kMaxExportAttempts, fails with "export abandoned: ...". The stored
// file is "videos/exports/<job id>.mp4", referred to as "/videos/exports/<job id>.mp4".
//
// A job's error line holds no local paths: the files of its media read as "media <id>" and the
// work directory's files by their names.
#pragma once

#include "backend/db/db.h"
#include "backend/exports/export_queue.h"
#include "backend/exports/media_binding.h"
#include "backend/exports/worker_options.h"
#include "base/error.h"
#include "process/cancel.h"

namespace dr::exports {

struct JobContext {
  // Never cancelled: the worker's own statements must not stop with `stop`.
  const db::Handle& db;
  const WorkerOptions& options;
  const MediaSources& media;
  // The worker's shutdown.
  const CancelToken& stop;
  const LogFunction& log;
};

// Runs `job` to its end and logs what became of it. Fails only when this worker cannot work at
// all (its work directory cannot be made); the job is then given back.
[[nodiscard]] Status RunClaimedJob(const JobContext& context, const ClaimedJob& job);

// `message` on one line with the given local paths replaced (longest first) and at most
// kMaxErrorBytes long.
std::string jobErrorText(std::string_view message,
                         const std::vector<std::pair<std::string, std::string>>& replacements);

inline constexpr std::size_t kMaxErrorBytes = 1000;

}  // namespace dr::exports
