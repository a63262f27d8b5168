// Keeping one job's lease while its worker renders it.
//
// A thread of its own renews the lease at a third of its length. The job's token is cancelled,
// and the render with it, at the first of: the worker's stop token firing (the worker shuts
// down: kStopped), a guarded write that found the job cancelled or leased to another worker
// (kLost, from a renewal or reported through MarkLost), or a whole lease passing without a
// renewal getting through (kLost: another worker may hold the job by then). Renewal failures
// short of that are retried at the next renewal. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "backend/db/db.h"
#include "backend/exports/export_queue.h"
#include "process/cancel.h"

namespace dr::exports {

class LeaseKeeper {
 public:
  enum class Ending { kNone, kStopped, kLost };

  LeaseKeeper(db::Handle db, Lease lease, std::chrono::milliseconds duration, CancelToken stop,
              CancelToken job);
  ~LeaseKeeper();
  LeaseKeeper(const LeaseKeeper&) = delete;
  LeaseKeeper& operator=(const LeaseKeeper&) = delete;

  // A guarded write of the job failed with kLeaseLost.
  void MarkLost();
  // Ends the renewals (also done by the destructor); the ending stays as it is.
  void Stop();
  Ending ending() const { return ending_.load(); }

 private:
  void run();
  void end(Ending why);

  db::Handle db_;
  Lease lease_;
  std::chrono::milliseconds duration_;
  CancelToken stop_;
  CancelToken job_;
  CancelToken done_;
  std::atomic<Ending> ending_{Ending::kNone};
  std::thread thread_;
};

}  // namespace dr::exports
