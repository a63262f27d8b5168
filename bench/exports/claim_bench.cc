// The export queue's own cost on PostgreSQL (the server of DR_TEST_POSTGRES), each run on a
// fresh database with kJobs queued jobs, the kinds alternating, medians of kRounds:
//   worker N   RunExportWorkers with N workers and an empty render stand-in: claim, load the
//              cut, plan it, bind its stored clip, "render" (write 1 KiB), store the file and
//              complete the job in one transaction; jobs per second
//   claim      8 connections calling ClaimJob until the queue is empty; claims per second
//   floor      8 connections each updating its own share of the rows by primary key, one
//              statement a job and no search: the server's rate for the cheapest write a job
//              could cost
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend/db/testing/engine_fixture.h"
#include "backend/exports/export_queue.h"
#include "backend/exports/export_worker.h"
#include "backend/exports/testing/export_fixture.h"
#include "backend/net/asset_downloader.h"
#include "render/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using dr::db::Handle;
using Clock = std::chrono::steady_clock;

constexpr int kJobs = 2000;
constexpr int kRounds = 3;
constexpr int kConnections = 8;

// Ends the whole process, also when called from one of the threads. As it never returns, callers
// may dereference the result they have just tested.
[[noreturn]] void die(const std::string& what, const dr::Error& error) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), error.message.c_str());
  std::exit(1);
}

void check(const std::string& what, const dr::Status& st) {
  if (!st) die(what, st.error());
}

dr::db::testing::ScratchDatabase freshQueue() {
  auto scratch = dr::db::testing::ScratchDatabase::Create(dr::db::Engine::kPostgres);
  if (!scratch) die("scratch database", scratch.error());
  const Handle& db = scratch->handle();
  check("tables", dr::exports::testing::CreateExportTables(db));
  check("cut", dr::exports::testing::InsertCut(
                   db, "cut-1", dr::exports::testing::ClipCut("/videos/clip.mp4", 2)));
  // Job i is created 2000 - i seconds before now, so creation times are distinct and rise with the
  // number: job-1 is 1999 s old, job-2000 is new. Columns left out here, the status among them,
  // take the table's defaults.
  auto inserted = db.Exec(fmt::format(
      "INSERT INTO cut_export_jobs (id, cut_id, user_id, created_at, updated_at) "
      "SELECT 'job-' || i, 'cut-1', 'user-1', now() - make_interval(secs => {} - i), now() "
      "FROM generate_series(1, {}) AS i",
      kJobs, kJobs));
  if (!inserted) die("jobs", inserted.error());
  return std::move(*scratch);
}

// Both callers open these before their clock starts, so connecting is not part of their times.
std::vector<Handle> connections(const dr::db::testing::ScratchDatabase& scratch) {
  std::vector<Handle> out;
  for (int i = 0; i < kConnections; ++i) {
    auto db = Handle::OpenPostgres(scratch.target());
    if (!db) die("connect", db.error());
    out.push_back(*db);
  }
  return out;
}

// Seconds for `body(connection index)` on every connection at once.
double onAllConnections(const std::vector<Handle>& dbs,
                        const std::function<void(std::size_t, const Handle&)>& body) {
  // The span includes starting the threads and ends when the last one is joined, so the slowest
  // connection sets the result.
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it while the threads run; the
  // joins below keep what is captured by reference alive until they finish.
  for (std::size_t i = 0; i < dbs.size(); ++i) threads.emplace_back([&, i] { body(i, dbs[i]); });
  for (std::thread& t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double workerRun(std::size_t workers) {
  dr::db::testing::ScratchDatabase scratch = freshQueue();
  dr::ScratchDir dir;
  fs::create_directories(dir.path() / "store/videos");
  std::ofstream(dir.path() / "store/videos/clip.mp4") << "a stored clip";
  dr::LocalMediaStoreOptions store_options;
  store_options.uploads_root = dir.path() / "uploads";
  store_options.store_root = dir.path() / "store";
  dr::LocalMediaStore store(std::move(store_options));
  dr::exports::WorkerOptions options;
  options.workers = workers;
  options.once = true;
  options.work_root = dir.path() / "uploads/temp/exports";
  options.ffmpeg = "/usr/bin/ffmpeg";
  options.ffprobe = "/usr/bin/ffprobe";
  const std::string kilobyte(1024, 'x');
  options.render = [&](const dr::exports::RenderRequest& r) -> dr::Status {
    std::ofstream(r.output) << kilobyte;
    return {};
  };
  // Connections made through open_database are opened inside RunExportWorkers, so here, unlike in
  // the other two runs, connecting counts in the time.
  const dr::exports::WorkerServices services{
      .open_database = [&] { return Handle::OpenPostgres(scratch.target()); },
      .store = store,
      .client = dr::net::radizAssetDownloader(),
      .max_download_bytes = 1 << 20,
      .log = [](std::string_view) {},
  };
  const auto start = Clock::now();
  check("workers", dr::exports::RunExportWorkers(options, services, dr::CancelToken()));
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  // Failed exports could make a run look fast, so its time is accepted only with as many
  // final_cuts rows as jobs.
  if (dr::exports::testing::CountRows(scratch.handle(), "final_cuts") != kJobs) {
    die("workers", dr::MakeError("not every job completed"));
  }
  return s;
}

// Each connection claims in a loop until ClaimJob yields nothing, and the claimed jobs are not
// completed. The time thus includes one last, empty claim per connection, 8 on top of the 2000.
double claimRun() {
  dr::db::testing::ScratchDatabase scratch = freshQueue();
  const std::vector<Handle> dbs = connections(scratch);
  std::atomic<int> claimed{0};
  const double s = onAllConnections(dbs, [&](std::size_t i, const Handle& db) {
    for (int n = 0;; ++n) {
      // The counter makes each token unique within the run: the third claim on connection 3 uses
      // t3-2.
      auto job = dr::exports::ClaimJob(db, {.token = fmt::format("t{}-{}", i, n),
                                            .work_dir = "/w",
                                            .lease = std::chrono::minutes(1)});
      // Two separate outcomes: a missing result is an error, while a result holding no job means
      // the queue is empty and ends this thread.
      if (!job) die("claim", job.error());
      if (!*job) return;
      ++claimed;
    }
  });
  if (claimed != kJobs) die("claim", dr::MakeError("not every job was claimed"));
  return s;
}

double floorRun() {
  dr::db::testing::ScratchDatabase scratch = freshQueue();
  const std::vector<Handle> dbs = connections(scratch);
  return onAllConnections(dbs, [&](std::size_t i, const Handle& db) {
    // Steps of 8 split the rows without overlap: connection 0 takes jobs 1, 9 and so on to 1993,
    // connection 7 takes 8, 16 and so on to 2000, 250 each. No two threads therefore wait for the
    // same row's lock.
    for (int n = static_cast<int>(i) + 1; n <= kJobs; n += kConnections) {
      auto done = db.Exec(
          "UPDATE cut_export_jobs SET status = 'running', worker_lease_token = ? WHERE id = ?",
          {std::string("t"), fmt::format("job-{}", n)});
      if (!done) die("floor", done.error());
    }
  });
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; with 3 it returns
// index 1, with an even count the upper of the two middle ones.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  if (!dr::db::testing::TestPostgresConninfo()) {
    std::fprintf(stderr, "DR_TEST_POSTGRES is not set: no PostgreSQL server to measure on\n");
    return 1;
  }
  struct Kind {
    std::string name;
    std::function<double()> run;
    std::vector<double> seconds;
  };
  std::vector<Kind> kinds = {
      {"worker loop, 1 worker, empty render", [] { return workerRun(1); }, {}},
      {"worker loop, 8 workers, empty render", [] { return workerRun(8); }, {}},
      {"ClaimJob alone, 8 connections", claimRun, {}},
      {"floor: UPDATE by primary key, 8 connections", floorRun, {}},
  };
  // The kinds take turns within a round instead of each running three times in a row, so a slow
  // spell of the machine is spread over them and the median can drop it.
  for (int round = 0; round < kRounds; ++round) {
    for (Kind& kind : kinds) kind.seconds.push_back(kind.run());
  }
  std::printf("| %d jobs, median of %d | per second | run |\n|---|---|---|\n", kJobs, kRounds);
  for (const Kind& kind : kinds) {
    const double s = median(kind.seconds);
    std::printf("| %s | %.0f | %.2f s |\n", kind.name.c_str(), kJobs / s, s);
  }
  return 0;
}
