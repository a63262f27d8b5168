// The export worker: N workers in one process, each looping claim, render, store, finish over
// the cut_export_jobs queue (export_queue.h, export_job.h), each on its own database
// connection. Any number of such processes, on any number of machines, may serve one
// PostgreSQL queue; on SQLite they share one machine.
//
// At start the worker checks that the database carries the queue's columns and removes the
// work directories below its work root that no running job names (left by a worker that was
// killed). `stop` (SIGINT/SIGTERM) ends claiming at once: running renders are stopped and their
// jobs given back to the queue, and the call returns. With `once` each worker ends when it finds
// nothing to claim. A failed claim is logged and retried with a growing pause (with `once` it
// ends that worker and its error is returned once the others are done).
//
// Returns the first error of a worker that could not go on (no connection, no schema, a work
// directory it cannot make, a claim failing with `once`), else success.
#pragma once

#include "backend/exports/worker_options.h"
#include "base/error.h"
#include "process/cancel.h"

namespace dr::exports {

[[nodiscard]] Status RunExportWorkers(const WorkerOptions& options, const WorkerServices& services,
                                      const CancelToken& stop);

}  // namespace dr::exports
