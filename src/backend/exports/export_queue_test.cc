// The export queue on both engines: claim order, takeover only after the lease, the guard on
// every later write, release, failure, completion in one transaction, enqueue, and many
// connections claiming at once.
#include "backend/exports/export_queue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "backend/db/testing/engine_fixture.h"
#include "backend/exports/testing/export_fixture.h"

namespace dr::exports {
namespace {

using testing::JobRow;
using testing::ReadJob;

// Long enough that no lease runs out by itself during a test; tests that need a passed lease call
// expire().
constexpr auto kLease = std::chrono::seconds(60);

// Gives each test a database with the export tables and one live cut, `cut-1`, and helpers that
// queue, claim, age and read jobs. Tests then drive the public functions and check the stored row
// as well as the returned value.
class ExportQueueTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal failure or skip in the base SetUp returns only from that function, so it has to be
    // checked here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(testing::CreateExportTables(db()));
    ASSERT_TRUE(testing::InsertCut(db(), "cut-1", testing::ClipCut("/videos/a.mp4", 1)));
  }

  // Jobs j0, j1, ... queued one second apart, the first the oldest.
  void queue(int n) {
    // One start time for the whole batch keeps the gaps exact. With n = 3, j0 is created 3 seconds
    // ago, j1 2 seconds ago and j2 1 second ago.
    const Timestamp start = NowUTC();
    for (int i = 0; i < n; ++i) {
      const Timestamp created{.utc = start.utc - std::chrono::seconds(n - i), .offset_seconds = 0};
      ASSERT_TRUE(testing::InsertJob(db(), "j" + std::to_string(i), "cut-1", created));
    }
  }

  // The work directory follows from the token, so claim("first") records /work/first. Both an
  // error and an empty queue give nullopt, but an error also fails the test.
  std::optional<ClaimedJob> claim(const std::string& token, const db::Handle* on = nullptr) {
    auto claimed = ClaimJob(on != nullptr ? *on : db(),
                            {.token = token, .work_dir = "/work/" + token, .lease = kLease});
    EXPECT_TRUE(claimed) << claimed.error().message;
    return claimed ? *claimed : std::nullopt;
  }

  JobRow row(const std::string& id) {
    auto read = ReadJob(db(), id);
    EXPECT_TRUE(read) << read.error().message;
    // An empty row stands in after a failed read, so the test goes on to report its other checks.
    return read.value_or(JobRow{});
  }

  // Leaves the status and token alone, as a worker that died would. The end is set by this
  // machine's clock, so on PostgreSQL it counts as passed while the server's clock is less than 5
  // seconds behind.
  void expire(const std::string& id) {
    ASSERT_TRUE(db().Exec(
        "UPDATE cut_export_jobs SET worker_lease_until = ? WHERE id = ?",
        {Timestamp{.utc = NowUTC().utc - std::chrono::seconds(5), .offset_seconds = 0}, id}));
  }

  // A text picture of the row to compare before and after a write. The type of each column shows a
  // value turning NULL or back, and the main fields add their values.
  std::string dumpJob(const std::string& id) {
    auto rows = db().Query("SELECT * FROM cut_export_jobs WHERE id = ?", {id});
    EXPECT_TRUE(rows);
    std::string out;
    for (const ColumnValue& v : rows->values.at(0)) out += std::string(ColumnTypeName(v)) + ";";
    const JobRow r = row(id);
    return out + r.status + r.token + r.error + std::to_string(r.progress) +
           std::to_string(r.attempts) + r.work_dir + r.final_cut_id;
  }
};

TEST_P(ExportQueueTest, ClaimsTheOldestQueuedJobFirstAndLeasesIt) {
  queue(3);
  for (int i = 0; i < 3; ++i) {
    auto job = claim("t" + std::to_string(i));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->lease.job_id, "j" + std::to_string(i));
    EXPECT_EQ(job->cut_id, "cut-1");
    EXPECT_EQ(job->user_id, "user-1");
    EXPECT_EQ(job->profile, "default");
    EXPECT_EQ(job->attempt, 1);
    EXPECT_FALSE(job->takeover);
    const JobRow r = row(job->lease.job_id);
    EXPECT_EQ(r.status, "running");
    EXPECT_EQ(r.token, "t" + std::to_string(i));
    EXPECT_TRUE(r.has_lease_until);
    EXPECT_EQ(r.work_dir, "/work/t" + std::to_string(i));
    EXPECT_EQ(r.attempts, 1);
  }
  // Three jobs and three claims with 60-second leases leave nothing queued and nothing expired.
  EXPECT_FALSE(claim("t3")) << "every job is leased";
}

TEST_P(ExportQueueTest, ARunningJobIsTakenOverOnlyOnceItsLeaseHasPassed) {
  queue(1);
  ASSERT_TRUE(claim("first"));
  EXPECT_FALSE(claim("second")) << "the lease still holds";
  expire("j0");
  auto job = claim("second");
  ASSERT_TRUE(job);
  EXPECT_TRUE(job->takeover);
  // The first claim counted 1 and the takeover adds another, since the job was never released.
  EXPECT_EQ(job->attempt, 2);
  EXPECT_EQ(job->previous_work_dir, "/work/first");
  EXPECT_EQ(row("j0").token, "second");
  // The row now holds the token `second`, so the first worker's renewal no longer matches although
  // the job is still running.
  EXPECT_EQ(RenewLease(db(), {"j0", "first"}, kLease).error().kind, kLeaseLost.kind);
}

// Tries each of the five guarded writes against both ways of losing a lease, ten cases in all.
TEST_P(ExportQueueTest, EveryWriteOfALostLeaseChangesNothing) {
  struct Loss {
    const char* name;
    const char* sql;
  };
  // Each loss breaks one half of the guard: the cancel keeps the token `mine`, and the takeover
  // keeps the status `running`. Dropping either condition from the guard would fail half of the
  // cases.
  const Loss losses[] = {
      {"cancelled", "UPDATE cut_export_jobs SET status = 'cancelled' WHERE id = 'j0'"},
      {"taken over", "UPDATE cut_export_jobs SET worker_lease_token = 'other' WHERE id = 'j0'"},
  };
  struct Write {
    const char* name;
    std::function<Status(const db::Handle&, const Lease&)> run;
  };
  const Write writes[] = {
      {"renew", [](const db::Handle& db, const Lease& l) { return RenewLease(db, l, kLease); }},
      {"progress", [](const db::Handle& db, const Lease& l) { return RecordProgress(db, l, 0.5); }},
      {"release", [](const db::Handle& db, const Lease& l) { return ReleaseJob(db, l); }},
      {"fail", [](const db::Handle& db, const Lease& l) { return FailJob(db, l, "broken"); }},
      {"complete",
       [](const db::Handle& db, const Lease& l) {
         // Only the id is filled in, because the guard must fail before the store is run or a
         // final cut is inserted.
         FinishedExport result;
         result.final_cut.id = "fc";
         return CompleteJob(
             db, l, result, [] { return Status{}; }, [] {});
       }},
  };
  queue(1);
  for (const Loss& loss : losses) {
    for (const Write& write : writes) {
      SCOPED_TRACE(std::string(loss.name) + ", " + write.name);
      // The previous case left its job cancelled or under another token, so each case starts from
      // a new row.
      ASSERT_TRUE(db().Exec("DELETE FROM cut_export_jobs"));
      queue(1);
      ASSERT_TRUE(claim("mine"));
      ASSERT_TRUE(db().Exec(loss.sql));
      // Taken after the loss, so that any difference later comes from the guarded write alone.
      const std::string before = dumpJob("j0");
      Status st = write.run(db(), {"j0", "mine"});
      ASSERT_FALSE(st);
      EXPECT_TRUE(Is(st.error(), kLeaseLost)) << st.error().message;
      EXPECT_EQ(dumpJob("j0"), before);
      EXPECT_EQ(testing::CountRows(db(), "final_cuts"), 0);
      EXPECT_EQ(*LostReason(db(), {"j0", "mine"}),
                loss.name == std::string("cancelled") ? "cancelled" : "lease lost");
    }
  }
}

TEST_P(ExportQueueTest, AReleasedJobIsQueuedAgainWithoutCountingTheAttempt) {
  queue(1);
  ASSERT_TRUE(claim("mine"));
  // Gives the row a progress other than 0, so that the check below shows the release resetting it.
  ASSERT_TRUE(RecordProgress(db(), {"j0", "mine"}, 0.4));
  ASSERT_TRUE(ReleaseJob(db(), {"j0", "mine"}));
  const JobRow r = row("j0");
  EXPECT_EQ(r.status, "queued");
  EXPECT_EQ(r.token, "");
  EXPECT_FALSE(r.has_lease_until);
  EXPECT_EQ(r.work_dir, "");
  EXPECT_EQ(r.progress, 0);
  EXPECT_EQ(r.attempts, 0);
  auto again = claim("next");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->attempt, 1);
  // The release set the row back to `queued`, so this claim is not a takeover although the job was
  // claimed before.
  EXPECT_FALSE(again->takeover);
}

TEST_P(ExportQueueTest, ProgressRenewalAndFailureAreRecorded) {
  queue(1);
  ASSERT_TRUE(claim("mine"));
  ASSERT_TRUE(RecordProgress(db(), {"j0", "mine"}, 0.25));
  // 0.25 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(row("j0").progress, 0.25);
  // The lease has passed but nobody has claimed the job, so its token still matches and the
  // renewal below succeeds.
  expire("j0");
  ASSERT_TRUE(RenewLease(db(), {"j0", "mine"}, kLease));
  EXPECT_FALSE(claim("other")) << "the renewal moved the lease's end past now";
  ASSERT_TRUE(FailJob(db(), {"j0", "mine"}, "media m: unsafe url"));
  const JobRow r = row("j0");
  EXPECT_EQ(r.status, "failed");
  EXPECT_EQ(r.error, "media m: unsafe url");
  EXPECT_EQ(r.token, "");
  EXPECT_FALSE(claim("other")) << "a failed job is not claimable";
}

TEST_P(ExportQueueTest, CompletionStoresWritesTheFinalCutAndCompletesTogether) {
  queue(1);
  ASSERT_TRUE(claim("mine"));
  FinishedExport result;
  result.final_cut.id = "fc-1";
  result.final_cut.name = "My cut";
  result.final_cut.export_settings.format = "mp4";
  result.cut_id = "cut-1";
  result.project_id = "project-1";
  result.user_id = "user-1";
  result.url = "/videos/exports/j0.mp4";
  result.duration = 2.5;
  result.cut_version = 3;
  int stored = 0;
  int unstored = 0;
  // The store function counts its call and then returns an empty Status, which means success; the
  // comma joins the two.
  ASSERT_TRUE(CompleteJob(
      db(), {"j0", "mine"}, result, [&] { return ++stored, Status{}; }, [&] { ++unstored; }));
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(unstored, 0);
  const JobRow r = row("j0");
  EXPECT_EQ(r.status, "completed");
  EXPECT_EQ(r.progress, 1);
  EXPECT_EQ(r.final_cut_id, "fc-1");
  EXPECT_EQ(r.output_url, "/videos/exports/j0.mp4");
  EXPECT_TRUE(r.has_completed_at);
  EXPECT_EQ(r.token, "");
  auto cuts = db().Query(
      "SELECT cut_id, project_id, user_id, name, url, duration, cut_version, export_settings "
      "FROM final_cuts WHERE id = 'fc-1'");
  ASSERT_TRUE(cuts);
  ASSERT_EQ(cuts->size(), 1u);
  EXPECT_EQ(cuts->Text(0, "cut_id"), "cut-1");
  EXPECT_EQ(cuts->Text(0, "project_id"), "project-1");
  EXPECT_EQ(cuts->Text(0, "name"), "My cut");
  EXPECT_EQ(cuts->Text(0, "url"), "/videos/exports/j0.mp4");
  EXPECT_EQ(cuts->Number(0, "duration"), 2.5);
  EXPECT_EQ(cuts->Int(0, "cut_version"), 3);
  // Looks for the quoted value only, so the check does not depend on how the engine spaces the
  // JSON.
  EXPECT_NE(cuts->Text(0, "export_settings")->find("\"mp4\""), std::string::npos);
}

TEST_P(ExportQueueTest, AFailedCompletionLeavesNeitherRowNorStoredFile) {
  queue(1);
  ASSERT_TRUE(claim("mine"));
  FinishedExport result;
  result.final_cut.id = "taken";
  // Occupies the id that the completion will try to insert, so the insert fails after the store
  // has succeeded.
  ASSERT_TRUE(db().Exec("INSERT INTO final_cuts (id, cut_id) VALUES ('taken', 'cut-0')"));
  int unstored = 0;
  // The store fails: nothing to undo.
  Status refused = CompleteJob(
      db(), {"j0", "mine"}, result, [] { return Status(Failf("disk full")); }, [&] { ++unstored; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "disk full");
  EXPECT_EQ(unstored, 0);
  // The row fails after the file was stored: the file goes again.
  Status clash = CompleteJob(
      db(), {"j0", "mine"}, result, [] { return Status{}; }, [&] { ++unstored; });
  ASSERT_FALSE(clash);
  EXPECT_EQ(unstored, 1);
  // The rollback leaves the job as the claim left it, still leased to `mine`. That is also why the
  // second completion above could use the same lease after the first was refused.
  EXPECT_EQ(row("j0").status, "running");
  EXPECT_EQ(row("j0").token, "mine");
  // The one row is the one inserted at the start of this test.
  EXPECT_EQ(testing::CountRows(db(), "final_cuts"), 1);
}

TEST_P(ExportQueueTest, EnqueueQueuesALiveCutForItsOwner) {
  auto id = EnqueueExport(db(), "cut-1", "preview");
  ASSERT_TRUE(id) << id.error().message;
  // No other job was queued in this test, so the claim can only get the enqueued one.
  auto job = claim("mine");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->lease.job_id, *id);
  EXPECT_EQ(job->user_id, "user-1");
  EXPECT_EQ(job->profile, "preview");

  auto missing = EnqueueExport(db(), "cut-2", "default");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cut cut-2 not found");
  auto unnamed = EnqueueExport(db(), "cut-1", " ");
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().message, "an export profile must have a name");
  // A cut marked as deleted is treated like one that does not exist, although its row is still
  // there.
  ASSERT_TRUE(db().Exec("UPDATE cuts SET deleted_at = ? WHERE id = 'cut-1'", {NowUTC()}));
  EXPECT_FALSE(EnqueueExport(db(), "cut-1", "default"));
}

TEST_P(ExportQueueTest, ConnectionsClaimingAtOnceTakeEachJobExactlyOnce) {
  constexpr int kJobs = 40;
  constexpr int kClaimers = 8;
  queue(kJobs);
  std::mutex mu;
  // A multiset keeps duplicates, so its size counts claims while the set built from it below
  // counts different jobs. Both must be 40: a job left behind lowers both, and a job claimed twice
  // makes them differ.
  std::multiset<std::string> claimed;
  std::vector<std::thread> claimers;
  for (int c = 0; c < kClaimers; ++c) {
    auto connection = db::Handle::Open(engine(), scratch().target());
    ASSERT_TRUE(connection) << connection.error().message;
    // The number and the handle are copied into the thread, because both change or end with each
    // turn of the loop that starts it.
    claimers.emplace_back([&, c, connection = *connection] {
      // Forty tries let a single thread take the whole queue if the others get nothing.
      for (int n = 0; n < kJobs; ++n) {
        auto job =
            ClaimJob(connection,
                     {.token = fmt::format("c{}-{}", c, n), .work_dir = "/work", .lease = kLease});
        ASSERT_TRUE(job) << job.error().message;
        // On PostgreSQL this can happen while other claims hold the last rows. Stopping is still
        // right, because those claims lease the rows they have locked.
        if (!*job) return;
        std::lock_guard lock(mu);
        claimed.insert((*job)->lease.job_id);
      }
    });
  }
  for (std::thread& t : claimers) t.join();
  EXPECT_EQ(claimed.size(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(std::set<std::string>(claimed.begin(), claimed.end()).size(),
            static_cast<std::size_t>(kJobs))
      << "a job was claimed twice";
}

DR_INSTANTIATE_ENGINE_TESTS(ExportQueueTest);

}  // namespace
}  // namespace dr::exports
