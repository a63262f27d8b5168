// The export worker through the built backend-admin against a migrated database: twenty jobs
// over three worker processes on PostgreSQL (and a few over one process on SQLite), each job
// completed exactly once with an MP4 of the right frames and sound; a worker killed mid-render
// whose job another worker takes over after the lease; a cancel; SIGTERM; media on private
// hosts refused by the production client. Renders use real FFmpeg on a tiny generated clip;
// the slow cases read their inputs at the native rate (-re), so a render lasts its timeline.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>

#include "backend/db/testing/engine_fixture.h"
#include "backend/exports/testing/export_fixture.h"
#include "backend/net/testing/loopback_server.h"
#include "planner/planner.h"
#include "process/process.h"
#include "render/testing/scratch_dir.h"
#include "worker_process.h"

namespace dr::exports {
namespace {

namespace fs = std::filesystem;
using e2e::AdminProcess;
using e2e::LinesStartingWith;
using e2e::WaitUntil;
using testing::JobRow;

constexpr const char* kFFmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFFprobe = "/usr/bin/ffprobe";
constexpr std::int64_t kFps = 10;
constexpr double kClipSeconds = 8;
// Any wait longer than this has stalled: the test fails instead of hanging.
constexpr auto kStalled = std::chrono::seconds(90);

// FFmpeg with -re before every input: it reads media no faster than they play.
constexpr const char* kRealTimeFFmpeg = R"(#!/bin/sh
for arg in "$@"; do
  shift
  [ "$arg" = "-i" ] && set -- "$@" -re
  set -- "$@" "$arg"
done
exec /usr/bin/ffmpeg "$@"
)";

// Gives each test its own directory, database and store, while the clip and the slow FFmpeg
// wrapper are made once for the suite. A test calls open, queues jobs with enqueue, starts worker
// processes, and then reads the outcome from the job rows, the workers' output and the stored
// files.
class ExportsE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = new ScratchDir();
    // Kept as a flag instead of asserted here, so that open fails each test with a clear message.
    clip_ok_ = static_cast<bool>(
        testing::MakeClip(kFFmpeg, suite_->path() / "clip.mp4", kClipSeconds, 96, 64, kFps));
    // The script takes each argument off the front and appends it again, putting -re before an -i:
    // "-y -i a.mp4" becomes "-y -re -i a.mp4". The temporary stream closes at the end of the
    // statement; Linux refuses to execute a file still open for writing.
    std::ofstream(suite_->path() / "realtime-ffmpeg") << kRealTimeFFmpeg;
    fs::permissions(suite_->path() / "realtime-ffmpeg", fs::perms::owner_all);
  }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }

  // A migrated database of `engine`, a store holding the clip as videos/clip.mp4.
  void open(db::Engine engine) {
    // The assertions and the skip below return from open alone. Callers therefore check IsSkipped
    // and HasFatalFailure before they go on, since scratch_ may be unset.
    ASSERT_TRUE(clip_ok_) << "the test clip could not be made";
    if (engine == db::Engine::kPostgres && !db::testing::TestPostgresConninfo()) {
      GTEST_SKIP() << "DR_TEST_POSTGRES is not set: no PostgreSQL server to test on";
    }
    auto scratch = db::testing::ScratchDatabase::Create(engine);
    ASSERT_TRUE(scratch) << scratch.error().message;
    scratch_.emplace(std::move(*scratch));
    database_ = engine == db::Engine::kSqlite ? "sqlite:" + scratch_->target() : scratch_->target();
    fs::create_directories(store() / "videos");
    fs::copy_file(suite_->path() / "clip.mp4", store() / "videos/clip.mp4");
    fs::create_directories(logs());
    // The schema comes from the same program the workers run, and it must be complete before a cut
    // or job is inserted.
    AdminProcess migrate({"--database", database_, "migrate", "up"}, env(), logs(), "migrate");
    ASSERT_EQ(migrate.Wait(kStalled), 0) << migrate.Err();
  }

  // Runs before dir_ is destroyed, so leftover processes are gone before their files are. The path
  // is this test's own, which keeps processes of other tests out of the match.
  void TearDown() override {
    // What a killed worker left running.
    e2e::KillProcessesMentioning(dir_.path().string());
  }

  // Valid only after open has succeeded: until then scratch_ is empty and must not be
  // dereferenced.
  const db::Handle& db() const { return scratch_->handle(); }
  fs::path store() const { return dir_.path() / "store"; }
  fs::path uploads() const { return dir_.path() / "uploads"; }
  fs::path workRoot() const { return uploads() / "temp/exports"; }
  fs::path logs() const { return dir_.path() / "logs"; }

  // With `realtime` the worker runs the wrapper script in place of FFmpeg, which stretches a
  // render long enough to be interrupted.
  std::map<std::string, std::string> env(bool realtime = false) const {
    return {{"DATABASE_URL", ""},
            {"MEDIA_STORE_PATH", store().string()},
            {"UPLOADS_PATH", ""},
            {"FFMPEG_PATH", realtime ? (suite_->path() / "realtime-ffmpeg").string() : ""},
            {"FFPROBE_PATH", ""}};
  }

  std::unique_ptr<AdminProcess> worker(const std::string& name, std::vector<std::string> flags,
                                       bool realtime = false) {
    std::vector<std::string> args = {"--database", database_, "export-worker", "--uploads",
                                     uploads().string()};
    args.insert(args.end(), flags.begin(), flags.end());
    return std::make_unique<AdminProcess>(args, env(realtime), logs(), name);
  }

  // A cut over the clip and its job, queued through `export enqueue`; returns the job's id.
  std::string enqueue(const std::string& cut, double seconds, int pieces = 1,
                      const std::string& url = "/videos/clip.mp4") {
    // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. A failure is recorded and the test runs on.
    EXPECT_TRUE(testing::InsertCut(db(), cut, testing::ClipCut(url, seconds, kFps, pieces)));
    AdminProcess queued({"--database", database_, "export", "enqueue", "--cut", cut}, env(), logs(),
                        "enqueue-" + cut);
    EXPECT_EQ(queued.Wait(kStalled), 0) << queued.Err();
    std::string id = queued.Out();
    // The command prints the id as a line; the newline has to go before the id can match a
    // database key or a file name.
    if (!id.empty() && id.back() == '\n') id.pop_back();
    // A UUID in text form is 32 hex digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36u) << "a UUID: " << id;
    return id;
  }

  JobRow job(const std::string& id) {
    auto row = testing::ReadJob(db(), id);
    EXPECT_TRUE(row) << row.error().message;
    // A failed read gives an empty row, so polling tries again and comparisons fail normally
    // instead of touching a missing value.
    return row.value_or(JobRow{});
  }

  bool renderingWithProgress(const std::string& id) {
    // One read for both fields, so they describe the same moment. Progress above 0 means the
    // render has advanced, not merely that the job was claimed.
    const JobRow row = job(id);
    return row.status == "running" && row.progress > 0;
  }

  // The rendered export of job `id` has frame(seconds) frames and sound as long.
  void expectExport(const std::string& id, double seconds) {
    const fs::path file = store() / "videos/exports" / (id + ".mp4");
    auto probed = testing::ProbeExport(kFFprobe, file.string());
    // A fatal failure here leaves only this helper; the calling test continues with its next
    // check.
    ASSERT_TRUE(probed) << id << ": " << probed.error().message;
    // Exact, unlike the sound's length: 6 s at 10 frames a second must give 60 frames.
    EXPECT_EQ(probed->frames, frameAt(seconds, kFps)) << id;
    ASSERT_TRUE(probed->sound_seconds) << id << " has no sound";
    EXPECT_NEAR(*probed->sound_seconds, seconds, 0.05) << id;
  }

  std::vector<std::string> storedExports() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing directory sets the error code and yields an empty list, which is what tests that
    // must store nothing expect.
    for (fs::directory_iterator it(store() / "videos/exports", ec), end; !ec && it != end;
         it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified; sorting lets callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  bool workRootEmpty() const {
    std::error_code ec;
    // A work root that was never created counts as empty, while one that exists but cannot be read
    // does not.
    return fs::is_empty(workRoot(), ec) || !fs::exists(workRoot());
  }

  static ScratchDir* suite_;
  static bool clip_ok_;
  ScratchDir dir_;
  std::optional<db::testing::ScratchDatabase> scratch_;
  std::string database_;
};

ScratchDir* ExportsE2eTest::suite_ = nullptr;
bool ExportsE2eTest::clip_ok_ = false;

// Checks "exactly once" from three sides: the claims in the workers' output, the rows in
// final_cuts, and the files in the store. A job rendered twice could leave a correct job row and
// still show up in one of the others.
TEST_F(ExportsE2eTest, TwentyJobsOverThreeWorkerProcessesEachCompleteExactlyOnce) {
  open(db::Engine::kPostgres);
  if (IsSkipped() || HasFatalFailure()) return;
  std::map<std::string, double> jobs;  // id to timeline length
  for (int i = 0; i < 20; ++i) {
    // Lengths cycle through 1, 1.5 and 2 s: cut 4 gets 1 + 0.5 * 1 = 1.5 s. Cuts 3, 7, 11, 15 and
    // 19 have five pieces.
    const double seconds = 1 + 0.5 * (i % 3);
    // Every fourth cut has five pieces, more than one FFmpeg run takes: the segmented render.
    jobs[enqueue(fmt::format("cut-{}", i), seconds, i % 4 == 3 ? 5 : 1)] = seconds;
  }
  std::vector<std::unique_ptr<AdminProcess>> workers;
  for (int w = 0; w < 3; ++w) {
    // All three are started before the first is waited for, so they compete for the same queue.
    workers.push_back(worker(fmt::format("worker-{}", w), {"--once", "--workers", "1"}));
  }
  std::string logs;
  for (auto& w : workers) {
    EXPECT_EQ(w->Wait(kStalled), 0) << w->Err();
    // Joined because a job may be claimed by any of the workers; a double claim by two of them
    // shows only in the combined text.
    logs += w->Err();
  }

  std::multiset<std::string> claimed;
  for (const std::string& line : LinesStartingWith(logs, "job ")) {
    // The id follows the four characters of "job " and is 36 long. A multiset keeps repeats, so a
    // second claim would raise the count to 2.
    if (line.ends_with(": claimed, attempt 1")) claimed.insert(line.substr(4, 36));
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("taken over"))) << line;
  }
  std::set<std::string> expected_ids;
  for (const auto& [id, seconds] : jobs) {
    expected_ids.insert(id);
    EXPECT_EQ(claimed.count(id), 1u) << id << " was claimed that many times:\n" << logs;
  }
  // Together with one claim for each known id, equal sizes rule out claims of any other id.
  EXPECT_EQ(claimed.size(), jobs.size());

  auto finals = db().Query("SELECT id, cut_id FROM final_cuts");
  ASSERT_TRUE(finals);
  EXPECT_EQ(finals->size(), jobs.size());
  std::vector<std::string> files;
  for (const auto& [id, seconds] : jobs) {
    SCOPED_TRACE(id);
    const JobRow row = job(id);
    EXPECT_EQ(row.status, "completed") << row.error;
    EXPECT_EQ(row.progress, 1);
    EXPECT_EQ(row.attempts, 1);
    EXPECT_EQ(row.output_url, "/videos/exports/" + id + ".mp4");
    auto final_cut = db().Query("SELECT cut_id FROM final_cuts WHERE id = ?", {row.final_cut_id});
    ASSERT_TRUE(final_cut);
    ASSERT_EQ(final_cut->size(), 1u);
    auto job_cut = db().Query("SELECT cut_id FROM cut_export_jobs WHERE id = ?", {id});
    // Ties the final cut to the right source: both rows must name the same cut, not merely exist.
    EXPECT_EQ(final_cut->Text(0, "cut_id"), job_cut->Text(0, "cut_id"));
    expectExport(id, seconds);
    files.push_back(id + ".mp4");
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(storedExports(), files) << "exactly one stored file per job";
  EXPECT_TRUE(workRootEmpty());
}

TEST_F(ExportsE2eTest, OneProcessOnSqliteCompletesEveryJobOnce) {
  open(db::Engine::kSqlite);
  if (IsSkipped() || HasFatalFailure()) return;
  std::map<std::string, double> jobs;
  for (int i = 0; i < 4; ++i) jobs[enqueue(fmt::format("cut-{}", i), 1 + 0.5 * i)] = 1 + 0.5 * i;
  auto w = worker("worker", {"--once", "--workers", "2"});
  ASSERT_EQ(w->Wait(kStalled), 0) << w->Err();
  // Two lines a job, one for the claim and one for the completion, so 8 for four jobs. A retry or
  // an error line would break the count.
  EXPECT_EQ(LinesStartingWith(w->Err(), "job ").size(), 2 * jobs.size()) << w->Err();
  EXPECT_EQ(testing::CountRows(db(), "final_cuts"), static_cast<std::int64_t>(jobs.size()));
  for (const auto& [id, seconds] : jobs) {
    EXPECT_EQ(job(id).status, "completed") << job(id).error;
    expectExport(id, seconds);
  }
  EXPECT_EQ(storedExports().size(), jobs.size());
  EXPECT_TRUE(workRootEmpty());
}

// The first worker dies without any chance to clean up, so its row still says running and its
// directory stays. The second has to wait out the 2 s lease, then redo the job and clear what was
// left.
TEST_F(ExportsE2eTest, AWorkerKilledMidRenderHasItsJobTakenOverAfterTheLease) {
  open(db::Engine::kPostgres);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string id = enqueue("cut-long", 6);
  auto doomed = worker("doomed", {"--workers", "1", "--lease", "2s"}, /*realtime=*/true);
  ASSERT_TRUE(WaitUntil([&] { return renderingWithProgress(id); }, kStalled)) << doomed->Err();
  // Makes sure there is something to leave behind; otherwise the empty work root at the end would
  // prove nothing.
  ASSERT_FALSE(fs::is_empty(workRoot())) << "the render works in its directory";
  doomed->Signal(SIGKILL);
  // Wait reports a death by signal as a shell does, 128 plus the signal's number: 137 for SIGKILL.
  ASSERT_EQ(doomed->Wait(kStalled), 128 + SIGKILL);

  // Uses plain FFmpeg, so the second render is quick. It runs without --once and would keep
  // waiting for jobs, which is why it is stopped with SIGTERM once the job is done.
  auto heir = worker("heir", {"--workers", "1", "--lease", "2s"});
  ASSERT_TRUE(WaitUntil([&] { return job(id).status == "completed"; }, kStalled)) << heir->Err();
  heir->Signal(SIGTERM);
  EXPECT_EQ(heir->Wait(kStalled), 0) << heir->Err();

  EXPECT_THAT(
      heir->Err(),
      ::testing::HasSubstr("job " + id + ": claimed, attempt 2, taken over from a stopped worker"));
  // Searched in the output of both workers, so a completion by the killed one would be counted
  // too.
  EXPECT_EQ(LinesStartingWith(doomed->Err() + heir->Err(), "job " + id + ": completed").size(), 1u);
  const JobRow row = job(id);
  EXPECT_EQ(row.attempts, 2);
  EXPECT_EQ(testing::CountRows(db(), "final_cuts"), 1);
  expectExport(id, 6);
  EXPECT_EQ(storedExports(), std::vector<std::string>{id + ".mp4"});
  EXPECT_TRUE(workRootEmpty()) << "the dead worker's directory went with the takeover";
}

TEST_F(ExportsE2eTest, ACancelledJobStopsWithinALeaseRenewalAndWritesNothing) {
  open(db::Engine::kPostgres);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string id = enqueue("cut-long", 8);
  auto w = worker("worker", {"--once", "--workers", "1", "--lease", "3s"}, /*realtime=*/true);
  ASSERT_TRUE(WaitUntil([&] { return renderingWithProgress(id); }, kStalled)) << w->Err();
  // The worker gets no signal. The changed row is its only notice, so it has to find the cancel
  // through the database while rendering.
  ASSERT_TRUE(db().Exec("UPDATE cut_export_jobs SET status = 'cancelled' WHERE id = ?", {id}));
  const auto cancelled = std::chrono::steady_clock::now();
  // A cancelled job is not a worker error, so the exit code is 0.
  ASSERT_EQ(w->Wait(kStalled), 0) << w->Err();
  // A renewal comes every second; the render had several seconds of timeline left.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(4));
  EXPECT_THAT(w->Err(),
              ::testing::HasSubstr("job " + id + ": stopped, nothing written: cancelled"));
  const JobRow row = job(id);
  EXPECT_EQ(row.status, "cancelled");
  EXPECT_EQ(row.final_cut_id, "");
  EXPECT_EQ(testing::CountRows(db(), "final_cuts"), 0);
  EXPECT_THAT(storedExports(), ::testing::IsEmpty());
  EXPECT_TRUE(workRootEmpty());
}

// Unlike a kill, SIGTERM lets the worker hand its job back. The row must look as if it had never
// been claimed, with no token, lease or directory, so the next worker need not wait for a lease to
// run out.
TEST_F(ExportsE2eTest, SigtermDuringARenderGivesTheJobBackAndExitsAtOnce) {
  open(db::Engine::kPostgres);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string id = enqueue("cut-long", 8);
  // The 30 s lease is far longer than the 2 s allowed for the exit, so the job cannot have become
  // free by expiry. With one job queued, the second worker is idle and has to stop as well.
  auto w = worker("worker", {"--workers", "2", "--lease", "30s"}, /*realtime=*/true);
  ASSERT_TRUE(WaitUntil([&] { return renderingWithProgress(id); }, kStalled)) << w->Err();
  const auto signalled = std::chrono::steady_clock::now();
  w->Signal(SIGTERM);
  ASSERT_EQ(w->Wait(kStalled), 0) << w->Err();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
  const JobRow row = job(id);
  EXPECT_EQ(row.status, "queued");
  EXPECT_EQ(row.token, "");
  EXPECT_FALSE(row.has_lease_until);
  EXPECT_EQ(row.work_dir, "");
  // Back to 0 from the claim's 1: an interrupted try is not counted as an attempt.
  EXPECT_EQ(row.attempts, 0);
  EXPECT_THAT(storedExports(), ::testing::IsEmpty());
  EXPECT_TRUE(workRootEmpty());
}

TEST_F(ExportsE2eTest, MediaOnLoopbackOrPrivateHostsFailTheJobAndTheWorkerGoesOn) {
  open(db::Engine::kPostgres);
  if (IsSkipped() || HasFatalFailure()) return;
  // A server that would serve the clip: the production client must never ask it.
  net::testing::LoopbackServer server([](httplib::Server& s) {
    s.Get("/clip.mp4", [](const httplib::Request&, httplib::Response& res) {
      // suite_ is static, so the handler can reach the clip without capturing the fixture.
      std::ifstream in(suite_->path() / "clip.mp4", std::ios::binary);
      res.set_content(std::string(std::istreambuf_iterator<char>(in), {}), "video/mp4");
    });
  });
  ASSERT_TRUE(server.ok());
  const std::string loopback = enqueue("cut-loopback", 1, 1, server.url("/clip.mp4"));
  const std::string private_host = enqueue("cut-private", 1, 1, "http://10.20.30.40/clip.mp4");
  // Queued after the two refused jobs, and with a single worker: the one that failed them has to
  // go on and complete this one.
  const std::string good = enqueue("cut-good", 1);
  auto w = worker("worker", {"--once", "--workers", "1"});
  ASSERT_EQ(w->Wait(kStalled), 0) << w->Err();
  for (const std::string& id : {loopback, private_host}) {
    const JobRow row = job(id);
    EXPECT_EQ(row.status, "failed") << id;
    EXPECT_EQ(row.error, "media clip: unsafe url") << id;
  }
  EXPECT_EQ(job(good).status, "completed") << job(good).error;
  // The error text alone would not show when the refusal came. Zero requests prove that the server
  // was never asked.
  EXPECT_EQ(server.requests(), 0);
  EXPECT_TRUE(workRootEmpty());
}

}  // namespace
}  // namespace dr::exports
