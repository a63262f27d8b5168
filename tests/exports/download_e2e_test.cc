// The download path of the worker, in process on PostgreSQL with the real render: media served
// by a loopback server that the test's client policy admits (and nothing else) are fetched into
// the work directory and rendered; a missing file and one over the size cap fail their jobs
// with the client's error while the worker goes on.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "backend/db/testing/engine_fixture.h"
#include "backend/exports/export_worker.h"
#include "backend/exports/testing/export_fixture.h"
#include "backend/net/testing/loopback_server.h"
#include "planner/planner.h"
#include "render/testing/scratch_dir.h"

namespace dr::exports {
namespace {

namespace fs = std::filesystem;

// Runs three jobs through one worker run: one that downloads, one whose URL has no handler, and
// one over the size cap. The two failures must end in their own rows and leave the run itself
// successful.
TEST(ExportDownloadE2eTest, AdmittedLoopbackMediaAreFetchedAndRenderedFailuresFailTheirJobs) {
  if (!db::testing::TestPostgresConninfo()) {
    GTEST_SKIP() << "DR_TEST_POSTGRES is not set: no PostgreSQL server to test on";
  }
  ScratchDir dir;
  const fs::path clip = dir.path() / "clip.mp4";
  ASSERT_TRUE(testing::MakeClip("/usr/bin/ffmpeg", clip.string(), 2));
  std::ifstream in(clip, std::ios::binary);
  const std::string clip_bytes(std::istreambuf_iterator<char>(in), {});
  // The handlers hold clip_bytes by reference. It is declared before the server and so outlives
  // it.
  net::testing::LoopbackServer server([&](httplib::Server& s) {
    s.Get("/media/clip", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(clip_bytes, "video/mp4");
    });
    s.Get("/media/huge.mp4", [&](const httplib::Request&, httplib::Response& res) {
      // Twice the clip, against a cap of the clip's size plus 100 bytes set below. With a clip of
      // 5000 bytes the cap is 5100: the clip passes and these 10000 bytes do not.
      res.set_content(clip_bytes + clip_bytes, "video/mp4");
    });
  });
  ASSERT_TRUE(server.ok());

  auto scratch = db::testing::ScratchDatabase::Create(db::Engine::kPostgres);
  ASSERT_TRUE(scratch) << scratch.error().message;
  const db::Handle& db = scratch->handle();
  ASSERT_TRUE(testing::CreateExportTables(db));
  struct Case {
    const char* job;
    std::string url;
    const char* error;  // empty: completed
  };
  const Case cases[] = {
      {"a-downloaded", server.url("/media/clip"), ""},
      {"b-missing", server.url("/media/none.mp4"), "media clip: unexpected HTTP status 404"},
      {"c-too-large", server.url("/media/huge.mp4"), "media clip: response body exceeds"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(testing::InsertCut(db, cases[i].job, testing::ClipCut(cases[i].url, 1.5)));
    // Creation times follow the table: the first job is 10 s old, the second 9 and the third 8.
    // The job's name also serves as its cut's id.
    const Timestamp created{.utc = NowUTC().utc - std::chrono::seconds(10 - i),
                            .offset_seconds = 0};
    ASSERT_TRUE(testing::InsertJob(db, cases[i].job, cases[i].job, created));
  }

  LocalMediaStoreOptions store_options;
  store_options.uploads_root = dir.path() / "uploads";
  store_options.store_root = dir.path() / "store";
  LocalMediaStore store(std::move(store_options));
  WorkerOptions options;
  // Nothing cancels the token passed to RunExportWorkers, so the run has to end by itself once the
  // queued jobs are dealt with.
  options.once = true;
  options.lease = std::chrono::seconds(10);
  options.work_root = dir.path() / "uploads/temp/exports";
  options.ffmpeg = "/usr/bin/ffmpeg";
  options.ffprobe = "/usr/bin/ffprobe";
  std::mutex mu;
  std::vector<std::string> log;
  const WorkerServices services{
      .open_database = [&] { return db::Handle::OpenPostgres(scratch->target()); },
      .store = store,
      .client = net::NewSafeHTTPClient(std::chrono::seconds(45), {},
                                       net::testing::testOptions({"127.0.0.1"})),
      .max_download_bytes = clip_bytes.size() + 100,
      .log =
          [&](std::string_view line) {
            std::lock_guard lock(mu);
            log.emplace_back(line);
          },
  };
  // Must succeed although two jobs fail: a bad download is the job's error, not the worker's.
  Status ran = RunExportWorkers(options, services, CancelToken());
  ASSERT_TRUE(ran) << ran.error().message;

  for (const Case& c : cases) {
    auto row = testing::ReadJob(db, c.job);
    ASSERT_TRUE(row) << row.error().message;
    if (*c.error == '\0') {
      EXPECT_EQ(row->status, "completed") << c.job << ": " << row->error;
      continue;
    }
    EXPECT_EQ(row->status, "failed") << c.job;
    // Only the start is compared, so the text after "exceeds" may change without breaking the
    // test.
    EXPECT_TRUE(row->error.starts_with(c.error)) << c.job << ": " << row->error;
  }
  auto probed = testing::ProbeExport(
      "/usr/bin/ffprobe", (dir.path() / "store/videos/exports/a-downloaded.mp4").string());
  ASSERT_TRUE(probed) << probed.error().message;
  // 1.5 s at 10 frames a second is 15 frames. The count must match exactly, while the sound below
  // may be off by 0.05 s.
  EXPECT_EQ(probed->frames, frameAt(1.5, 10));
  ASSERT_TRUE(probed->sound_seconds);
  EXPECT_NEAR(*probed->sound_seconds, 1.5, 0.05);
  std::error_code ec;
  // With an error code is_empty returns false when the directory cannot be read, so a missing work
  // root fails here instead of throwing.
  EXPECT_TRUE(fs::is_empty(options.work_root, ec)) << "the downloads went with the work directory";
}

}  // namespace
}  // namespace dr::exports
