// The worker loop on both engines with a stand-in for the render (the real render runs in
// tests/exports): completion, bad jobs failing with one line while the worker goes on, stop,
// cancel and a lost lease during a render, stop and cancel during a download, the attempt
// bound, and the start-up sweep.
#include "backend/exports/export_worker.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "backend/db/testing/engine_fixture.h"
#include "backend/exports/export_job.h"
#include "backend/exports/testing/export_fixture.h"
#include "backend/net/testing/loopback_server.h"
#include "backend/net/testing/trickle_route.h"
#include "base/write_all.h"
#include "render/testing/scratch_dir.h"

namespace dr::exports {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::ReadJob;

// Long enough for any wait of these tests; a render that sees no cancel by then fails them.
constexpr auto kLongest = std::chrono::seconds(30);

// Returns an empty list for a directory that does not exist, because the error code ends the loop
// before its first step. A check that the work root is empty therefore also passes if it was never
// made. The order of names is whatever the file system gives, so callers compare at most one name.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// Runs the worker against a scratch database and a real local store that holds one clip, with
// standIn() in place of the render. db() is the test's own connection, used to set up rows, change
// them behind a worker's back and read the outcome, while a worker opens another through
// open_database. Tests adjust options_, block_ and client_timeout_ before run(), since the
// workers' threads read them without a lock.
class ExportWorkerTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal failure or skip in the base class only returns from the base's SetUp, so it has to
    // be checked here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(testing::CreateExportTables(db()));
    LocalMediaStoreOptions store_options;
    store_options.uploads_root = dir_.path() / "uploads";
    store_options.store_root = dir_.path() / "store";
    store_.emplace(std::move(store_options));
    fs::create_directories(dir_.path() / "store/videos");
    std::ofstream(dir_.path() / "store/videos/clip.mp4") << "a stored clip";
    // Short on purpose: with renewals at a third of the lease, a row changed by a test is noticed
    // after about 500 ms, far inside kLongest.
    options_.lease = std::chrono::milliseconds(1500);
    // Makes run() return once nothing is left to claim. A test that turns this off has to stop the
    // workers through the token instead.
    options_.once = true;
    options_.work_root = dir_.path() / "uploads/temp/exports";
    options_.ffmpeg = "/usr/bin/ffmpeg";
    options_.ffprobe = "/usr/bin/ffprobe";
    options_.idle_poll = std::chrono::milliseconds(20);
    options_.render = [this](const RenderRequest& r) { return standIn(r); };
  }

  // Writes two progress blocks and a small MP4 stand-in, or does what `behaviour` says.
  Status standIn(const RenderRequest& request) {
    // 500000 microseconds is half of the 1 second cut that addCut() makes by default, so this
    // reports a render halfway through.
    WriteAll(request.progress_fd, "out_time_us=500000\nprogress=continue\n");
    if (block_) {
      // A promise can be set once, and a second set_value() throws. A blocking test may therefore
      // let only one render start for each promise in started_.
      started_.set_value();
      pollfd fd{.fd = request.cancel.WaitFd(), .events = POLLIN, .revents = 0};
      ::poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(kLongest).count()));
      // Reads like an encoder that was killed, which a worker could take for a bad job. The tests
      // that block here expect queued, cancelled or an untouched row instead of failed, so the
      // reason for the stop has to win over the render's error.
      return Failf("desktop encoder failed: signal: killed ()");
    }
    // Puts a source path, a line break and a work directory path into one error. The job row must
    // show none of them: the source path becomes "media clip", the break a space, and the
    // directory disappears in front of graph.txt.
    if (request.cut.id == "render-fails") {
      return Failf("desktop encoder failed: exit status 1 ({}: Invalid data\n| {}/graph.txt)",
                   request.sources.at("clip"), fs::path(request.output).parent_path().string());
    }
    // The stream is a temporary, so it is closed and its bytes are written out at the end of this
    // statement, before the worker can store the file.
    std::ofstream(request.output) << "mp4 of " << request.cut.id;
    WriteAll(request.progress_fd, "out_time_us=1000000\nprogress=end\n");
    return {};
  }

  // Runs the workers on the calling thread and returns when they have all ended. The client and
  // the services are locals of this call, so nothing may go on using them afterwards. Without an
  // argument the token is one that nobody cancels.
  Status run(const CancelToken& stop = CancelToken()) {
    const net::SafeHTTPClient client =
        net::NewSafeHTTPClient(client_timeout_, {}, net::testing::testOptions({"127.0.0.1"}));
    const WorkerServices services{
        .open_database = [this] { return db::Handle::Open(engine(), scratch().target()); },
        .store = *store_,
        .client = client,
        .max_download_bytes = 1 << 20,
        .log =
            [this](std::string_view line) {
              // Several workers may log at the same time from their own threads.
              std::lock_guard lock(log_mu_);
              log_.emplace_back(line);
            },
    };
    return RunExportWorkers(options_, services, stop);
  }

  void addJob(const std::string& job, const std::string& cut, int age_seconds = 0) {
    // A larger age_seconds gives a newer job: 0 means created 100 seconds ago, 6 means 94 seconds
    // ago. Passing a rising index thus creates the jobs in that order.
    const Timestamp created{.utc = NowUTC().utc - std::chrono::seconds(100 - age_seconds),
                            .offset_seconds = 0};
    ASSERT_TRUE(testing::InsertJob(db(), job, cut, created));
  }
  // A length of 0 seconds gives a cut that decodes but has nothing to render.
  void addCut(const std::string& cut, const std::string& url = "/videos/clip.mp4",
              double seconds = 1) {
    ASSERT_TRUE(testing::InsertCut(db(), cut, testing::ClipCut(url, seconds)));
  }

  testing::JobRow job(const std::string& id) {
    // A failed read is recorded as a test failure and yields a default row, so the caller's checks
    // can go on without touching a missing value.
    auto row = ReadJob(db(), id);
    EXPECT_TRUE(row) << row.error().message;
    return row.value_or(testing::JobRow{});
  }

  // Runs the worker on a thread until the stand-in render has started, then `during`.
  void duringRender(const std::function<void()>& during, const CancelToken& stop = CancelToken()) {
    // Set before the thread starts, which makes the plain bool visible to the render without a
    // lock.
    block_ = true;
    // The future of std::async waits for its thread when destroyed. If an assertion below returns
    // early, run() still ends before the fixture's members go away.
    auto finished = std::async(std::launch::async, [&] { return run(stop); });
    // A future can be taken from a promise once, so a test that calls this again must first put a
    // new promise into started_.
    ASSERT_EQ(started_.get_future().wait_for(kLongest), std::future_status::ready);
    during();
    ASSERT_EQ(finished.wait_for(kLongest), std::future_status::ready);
    Status st = finished.get();
    EXPECT_TRUE(st) << st.error().message;
  }

  std::vector<std::string> log() {
    // Hands out a copy, so that matchers work on a snapshot and not on a vector a worker may be
    // growing.
    std::lock_guard lock(log_mu_);
    return log_;
  }

  // Declared first, so it is destroyed after the store that works inside it.
  ScratchDir dir_;
  std::optional<LocalMediaStore> store_;
  WorkerOptions options_;
  std::chrono::milliseconds client_timeout_ = std::chrono::seconds(5);
  bool block_ = false;
  std::promise<void> started_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

TEST_P(ExportWorkerTest, CompletesAJobAndLeavesOnlyTheStoredFile) {
  addCut("cut-1");
  addJob("job-1", "cut-1");
  ASSERT_TRUE(run());
  const testing::JobRow row = job("job-1");
  EXPECT_EQ(row.status, "completed");
  EXPECT_EQ(row.progress, 1);
  EXPECT_EQ(row.output_url, "/videos/exports/job-1.mp4");
  EXPECT_EQ(testing::CountRows(db(), "final_cuts"), 1);
  std::ifstream stored(dir_.path() / "store/videos/exports/job-1.mp4");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "mp4 of cut-1");
  // The exact list also rules out a temporary or partial file left beside the stored one.
  EXPECT_EQ(entries(dir_.path() / "store/videos/exports"), std::vector<std::string>{"job-1.mp4"});
  EXPECT_THAT(entries(options_.work_root), ::testing::IsEmpty());
  EXPECT_THAT(log(), Contains("job job-1: claimed, attempt 1"));
  EXPECT_THAT(log(), Contains(HasSubstr("job job-1: completed in ")));
}

// One worker meets six jobs that each fail at a different stage, from the missing cut through
// decoding, binding and planning to the render, and a seventh that succeeds. A failure that ended
// the worker would show in run()'s result or leave later jobs unfinished.
TEST_P(ExportWorkerTest, BadJobsFailWithOneLineAndTheWorkerGoesOn) {
  ASSERT_TRUE(testing::InsertCutJson(db(), "bad-data", R"({"timeline": 5})"));
  addCut("no-media", "/videos/none.mp4");
  addCut("empty", "/videos/clip.mp4", 0);
  addCut("private", "http://192.168.1.20/clip.mp4");
  addCut("render-fails");
  addCut("good");
  struct Case {
    const char* job;
    const char* cut;
    std::string error;  // a prefix of the job's error; empty: completed
  };
  // The "no-media" URL is a bare path, so binding it fails without a download, while the "private"
  // one is an http URL and gets as far as the client. Each error is matched as a prefix because
  // the decoder's own words after "does not decode: " are left open.
  const Case cases[] = {
      {"a-missing", "gone", "cut gone not found"},
      {"b-bad-data", "bad-data", "cut bad-data does not decode: "},
      {"c-no-media", "no-media", "media clip is not in the media store"},
      {"d-empty", "empty", "timeline has no renderable duration"},
      {"e-private", "private", "media clip: unsafe url"},
      {"f-render", "render-fails",
       "desktop encoder failed: exit status 1 (media clip: Invalid data | graph.txt)"},
      {"g-good", "good", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    addJob(cases[i].job, cases[i].cut, static_cast<int>(i));
  }
  ASSERT_TRUE(run());
  for (const Case& c : cases) {
    const testing::JobRow row = job(c.job);
    if (c.error.empty()) {
      EXPECT_EQ(row.status, "completed") << c.job << ": " << row.error;
      continue;
    }
    EXPECT_EQ(row.status, "failed") << c.job;
    EXPECT_TRUE(row.error.starts_with(c.error)) << c.job << ": " << row.error;
    EXPECT_EQ(row.error.find('\n'), std::string::npos) << c.job;
    // The scratch directory holds both the store and the work root, so this one search catches a
    // leaked path from either.
    EXPECT_EQ(row.error.find(dir_.path().string()), std::string::npos)
        << c.job << ": " << row.error;
    EXPECT_EQ(row.token, "") << c.job;
  }
  // The one row belongs to the good job; the failed ones must not leave a final cut.
  EXPECT_EQ(testing::CountRows(db(), "final_cuts"), 1);
  EXPECT_THAT(entries(options_.work_root), ::testing::IsEmpty());
}

TEST_P(ExportWorkerTest, AStopGivesTheRunningJobBackAndEndsEveryWorker) {
  // Without `once` the workers poll for ever, so run() can return here only because of the stop.
  options_.once = false;
  // Three workers share one job: one is stopped in its render, the other two while they have
  // nothing to do.
  options_.workers = 3;
  addCut("cut-1");
  addJob("job-1", "cut-1");
  const CancelToken stop;
  duringRender([&] { stop.Cancel(); }, stop);
  const testing::JobRow row = job("job-1");
  EXPECT_EQ(row.status, "queued");
  EXPECT_EQ(row.token, "");
  EXPECT_FALSE(row.has_lease_until);
  EXPECT_EQ(row.work_dir, "");
  // The claim had counted attempt 1, so giving the job back has to take that count off again.
  // Otherwise a few restarts would use up the attempts of a healthy job.
  EXPECT_EQ(row.attempts, 0) << "a stop is not a worker's death";
  EXPECT_EQ(testing::CountRows(db(), "final_cuts"), 0);
  EXPECT_THAT(entries(options_.work_root), ::testing::IsEmpty());
  EXPECT_THAT(log(), Contains("job job-1: back in the queue (the worker is stopping)"));
}

// Changes the row directly in the database, as another process would. The worker learns of it
// through its lease keeper alone, and must leave the row as it finds it: in the "taken over" case
// it stays running under the other token.
TEST_P(ExportWorkerTest, ACancelOrALostLeaseStopsTheRenderAndNothingIsWritten) {
  struct Case {
    const char* name;
    const char* sql;
    const char* status;
    const char* log;
  };
  const Case cases[] = {
      {"cancelled", "UPDATE cut_export_jobs SET status = 'cancelled' WHERE id = 'job-1'",
       "cancelled", "job job-1: stopped, nothing written: cancelled"},
      {"taken over", "UPDATE cut_export_jobs SET worker_lease_token = 'other' WHERE id = 'job-1'",
       "running", "job job-1: stopped, nothing written: lease lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db().Exec("DELETE FROM cut_export_jobs"));
    ASSERT_TRUE(db().Exec("DELETE FROM cuts"));
    addCut("cut-1");
    addJob("job-1", "cut-1");
    // The promise of the previous case is used up: its value is set and its future taken.
    started_ = std::promise<void>();
    // Within a renewal (a third of the lease) the keeper finds the row changed.
    duringRender([&] { ASSERT_TRUE(db().Exec(c.sql)); });
    const testing::JobRow row = job("job-1");
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.final_cut_id, "");
    EXPECT_EQ(testing::CountRows(db(), "final_cuts"), 0);
    EXPECT_FALSE(fs::exists(dir_.path() / "store/videos/exports/job-1.mp4"));
    EXPECT_THAT(entries(options_.work_root), ::testing::IsEmpty());
    // The log is not cleared between the cases, but their lines differ, so the first case cannot
    // satisfy the second.
    EXPECT_THAT(log(), Contains(c.log));
  }
}

TEST_P(ExportWorkerTest, AStopOrACancelDuringADownloadEndsItAndLeavesNothingBehind) {
  // The download's own limit lies beyond the body's 20 s: a transfer left running would still
  // be reading the whole body after the worker returned.
  client_timeout_ = 2 * kLongest;
  struct Case {
    const char* name;
    bool stop;  // else the job is cancelled
    const char* status;
    const char* log;
  };
  const Case cases[] = {
      {"stop", true, "queued", "job job-1: back in the queue (the worker is stopping)"},
      {"cancel", false, "cancelled", "job job-1: stopped, nothing written: cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db().Exec("DELETE FROM cut_export_jobs"));
    ASSERT_TRUE(db().Exec("DELETE FROM cuts"));
    // 1000 steps of 20 ms make the 20 seconds. That is less than kLongest, so a worker that sat
    // through the whole body would still return in time; the status and the route's ending are
    // what tell the difference.
    net::testing::TrickleRoute slow(1000, std::chrono::milliseconds(20));
    // The handler refers to `slow`, which is declared before the server and so outlives it.
    net::testing::LoopbackServer server([&](httplib::Server& s) { slow.Serve(s, "/slow.mp4"); });
    ASSERT_TRUE(server.ok());
    addCut("cut-1", server.url("/slow.mp4"));
    addJob("job-1", "cut-1");
    const CancelToken stop;
    auto finished = std::async(std::launch::async, [&] { return run(stop); });
    // Waits until the body is on its way, so that the stop or cancel hits a running transfer and
    // not the time before the claim.
    ASSERT_TRUE(slow.WaitStarted(kLongest));
    if (c.stop) {
      stop.Cancel();
    } else {
      ASSERT_TRUE(db().Exec("UPDATE cut_export_jobs SET status = 'cancelled' WHERE id = 'job-1'"));
    }
    ASSERT_EQ(finished.wait_for(kLongest), std::future_status::ready);
    Status st = finished.get();
    EXPECT_TRUE(st) << st.error().message;
    EXPECT_EQ(job("job-1").status, c.status);
    EXPECT_EQ(testing::CountRows(db(), "final_cuts"), 0);
    EXPECT_THAT(entries(options_.work_root), ::testing::IsEmpty());
    EXPECT_THAT(log(), Contains(c.log));
    // The route must see its connection closed by the client, not the end of the body.
    EXPECT_EQ(slow.WaitEnded(kLongest), net::testing::TrickleRoute::Ending::kHungUp)
        << "the download went on after the worker returned";
  }
}

// The claim that takes a job over counts as an attempt too. From 1 it becomes 2 and the job
// completes; from the bound of 3 it becomes 4 and the job fails without another render. The dead
// worker's directory has to go in both cases.
TEST_P(ExportWorkerTest, ATakenOverJobRemovesTheDeadWorkersDirectoryAndStopsAtTheBound) {
  struct Case {
    std::int64_t attempts;  // before the takeover
    const char* status;
    const char* error;
  };
  const Case cases[] = {
      {1, "completed", ""},
      {kMaxExportAttempts, "failed",
       "export abandoned: its worker stopped 3 times before finishing"},
  };
  addCut("cut-1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attempts);
    ASSERT_TRUE(db().Exec("DELETE FROM cut_export_jobs"));
    addJob("job-1", "cut-1");
    // The start-up sweep spares this directory because a running job names it, so its removal is
    // the work of the takeover.
    const fs::path dead = options_.work_root / "dead-worker";
    fs::create_directories(dead);
    std::ofstream(dead / "export.mp4") << "half";
    // A lease that ended 10 seconds ago makes the running job free to claim.
    ASSERT_TRUE(
        db().Exec("UPDATE cut_export_jobs SET status = 'running', worker_lease_token = 'dead', "
                  "worker_lease_until = ?, work_dir = ?, attempts = ? WHERE id = 'job-1'",
                  {Timestamp{.utc = NowUTC().utc - std::chrono::seconds(10), .offset_seconds = 0},
                   dead.string(), c.attempts}));
    ASSERT_TRUE(run());
    const testing::JobRow row = job("job-1");
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.error, c.error);
    EXPECT_EQ(row.attempts, c.attempts + 1);
    EXPECT_THAT(entries(options_.work_root), ::testing::IsEmpty());
  }
}

// The job's lease runs for another 600 seconds, so the worker may neither claim it nor remove its
// directory. The orphan has a subdirectory, which a removal that only handles empty directories
// would fail on.
TEST_P(ExportWorkerTest, StartingUpRemovesOnlyWorkDirectoriesNoRunningJobNames) {
  addCut("cut-1");
  addJob("job-1", "cut-1");
  const fs::path busy = options_.work_root / "busy";
  fs::create_directories(busy);
  fs::create_directories(options_.work_root / "orphan" / "deep");
  ASSERT_TRUE(
      db().Exec("UPDATE cut_export_jobs SET status = 'running', worker_lease_token = 'alive', "
                "worker_lease_until = ?, work_dir = ? WHERE id = 'job-1'",
                {Timestamp{.utc = NowUTC().utc + std::chrono::seconds(600), .offset_seconds = 0},
                 busy.string()}));
  ASSERT_TRUE(run());
  EXPECT_EQ(entries(options_.work_root), std::vector<std::string>{"busy"});
  EXPECT_EQ(job("job-1").token, "alive");
}

// The schema is checked before any claim, so an old database gives an error that says what to run
// instead of a failing query in the loop.
TEST_P(ExportWorkerTest, ADatabaseWithoutTheAttemptCountIsRefused) {
  ASSERT_TRUE(db().Exec("ALTER TABLE cut_export_jobs DROP COLUMN attempts"));
  Status st = run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "cut_export_jobs lacks the attempts column: run backend-admin migrate up");
}

DR_INSTANTIATE_ENGINE_TESTS(ExportWorkerTest);

// Pins down the text stored as a job's error: replacements first come into play for paths, each
// control character becomes one space, broken UTF-8 becomes the replacement character, and the
// result is at most 1000 bytes long.
TEST(JobErrorTextTest, OneLineWithoutLocalPathsAndBounded) {
  struct Case {
    const char* name;
    std::string message;
    std::string text;
  };
  // Longer paths stand before their own prefixes. With "/srv/work/abc" first,
  // "/srv/work/abc/graph.txt" would turn into "the work directory/graph.txt" instead of
  // "graph.txt".
  const std::vector<std::pair<std::string, std::string>> replacements = {
      {"/srv/work/abc/", ""},
      {"/srv/work/abc", "the work directory"},
      {"/srv/store/videos/a.mp4", "media a"},
      {"/srv/store/", ""},
  };
  // In "long", 600 + 300 + 3 + 97 bytes make exactly 1000, with the three-byte character kept
  // whole. In the last case that character would span bytes 1000 to 1002, so it is dropped and 999
  // bytes remain.
  const Case cases[] = {
      {"paths", "/srv/store/videos/a.mp4: bad | /srv/work/abc/graph.txt | /srv/work/abc",
       "media a: bad | graph.txt | the work directory"},
      {"other store files", "copy /srv/work/abc/export.mp4 to /srv/store/videos/exports/j.mp4",
       "copy export.mp4 to videos/exports/j.mp4"},
      {"lines", "first\nsecond\r\tthird", "first second  third"},
      {"broken UTF-8", "caf\xc3", "caf\xef\xbf\xbd"},
      {"long",
       std::string(600, 'a') + std::string(300, 'b') + "\xe2\x82\xac" + std::string(200, 'c'),
       std::string(600, 'a') + std::string(300, 'b') + "\xe2\x82\xac" + std::string(97, 'c')},
      {"cut inside a character", std::string(999, 'a') + "\xe2\x82\xac", std::string(999, 'a')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jobErrorText(c.message, replacements), c.text) << c.name;
  }
}

}  // namespace
}  // namespace dr::exports
