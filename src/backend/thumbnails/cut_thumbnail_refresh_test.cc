/*
 * Runs the refresh against real database engines, with a cuts table, a scratch uploads tree and a
 * local media store created for each test. Rows are inserted with a timeline whose video exists
 * only in the store, so a successful refresh has to pass through the database, the store and
 * ffmpeg. The tests then compare the stored column, the files on disk, the caller's record and the
 * captured standard output.
 */
#include "backend/thumbnails/cut_thumbnail_refresh.h"

#include "backend/db/testing/engine_fixture.h"
#include "backend/net/asset_downloader.h"
#include "backend/records/cut_column.h"
#include "backend/store/media_store_local.h"
#include "backend/thumbnails/testing/thumbnail_fixture.h"

namespace dr {
namespace {

namespace fs = std::filesystem;
using thumbnail_testing::isJpeg;
using thumbnail_testing::ScratchUploads;
using thumbnail_testing::writeFile;

constexpr std::string_view kCutID = "5eed0000-1111-2222-3333-444455556666";
constexpr std::string_view kOldThumbnail = "/images/cuts/cut-5eed0000-1000.jpg";

// The columns of the backend's cuts table that the refresh reads and writes.
std::string createCutsTable(db::Engine engine) {
  const bool pg = engine == db::Engine::kPostgres;
  return std::string("CREATE TABLE cuts (id TEXT PRIMARY KEY, name TEXT, data ") +
         (pg ? "JSONB" : "TEXT") + ", thumbnail TEXT, duration " +
         (pg ? "DOUBLE PRECISION" : "REAL") + ", deleted_at " + (pg ? "TIMESTAMPTZ" : "TEXT") + ")";
}

// A cut whose one video clip plays the stored clip through the backend's media route.
CutData videoCutData() {
  Clip clip;
  clip.id = "c1";
  clip.media_id = "v";
  clip.duration = 2;
  clip.in = 0.4;
  Track track;
  track.kind = "video";
  track.clips = std::vector<Clip>{clip};
  MediaSource source;
  source.id = "v";
  source.type = "video";
  source.url = "/api/videos/clip.mp4";
  CutData data;
  data.timeline = Timeline{};
  data.timeline->tracks = std::vector<Track>{track};
  data.media = std::vector<MediaSource>{source};
  return data;
}

class RepairThumbnailTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is checked
    // here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    uploads_.emplace();
    LocalMediaStoreOptions options;
    options.uploads_root = uploads_->root();
    // The store sits beside the uploads root, not inside it, so tests can check the two copies of
    // a file separately.
    options.store_root = uploads_->root().parent_path() / "store";
    options.client = net::radizAssetDownloader();
    store_ = std::make_shared<LocalMediaStore>(std::move(options));
    thumbnail_testing::makeClip(storeRoot() / "videos" / "clip.mp4");
    ASSERT_TRUE(db().Exec(createCutsTable(engine())));
  }
  void TearDown() override {
    uploads_.reset();
    EngineTest::TearDown();
  }

  void insertCut(std::string_view id, std::string_view thumbnail, bool deleted = false) {
    auto data = Value(videoCutData());
    ASSERT_TRUE(data) << data.error().message;
    const auto& bytes = std::get<ColumnBytes>(*data).data;
    const ColumnValue deleted_at =
        deleted ? ColumnValue(std::string("2024-05-01T10:00:00Z")) : ColumnValue(ColumnNull{});
    // The deletion time is bound as text, which Postgres needs cast to its timestamp type; the
    // other branch has a TEXT column and takes it directly.
    auto inserted = db().Exec(
        std::string("INSERT INTO cuts (id, name, data, thumbnail, duration, deleted_at) VALUES (?, "
                    "?, ?, ?, ?, ") +
            (engine() == db::Engine::kPostgres ? "CAST(? AS TIMESTAMPTZ))" : "?)"),
        {std::string(id), std::string("Cut"), bytes, std::string(thumbnail), 2.0, deleted_at});
    ASSERT_TRUE(inserted) << inserted.error().message;
  }

  std::string storedThumbnail(std::string_view id) {
    auto rows = db().Query("SELECT thumbnail FROM cuts WHERE id = ?", {std::string(id)});
    // Marker strings keep a missing row and a NULL value apart from an empty thumbnail, and show
    // up readably in a failed comparison.
    if (!rows || rows->empty()) return "<no row>";
    const auto* text = std::get_if<std::string>(rows->Get(0, "thumbnail"));
    return text != nullptr ? *text : "<not text>";
  }

  fs::path root() const { return uploads_->root(); }
  fs::path storeRoot() const { return uploads_->root().parent_path() / "store"; }
  const std::shared_ptr<LocalMediaStore>& store() const { return store_; }

 private:
  std::optional<ScratchUploads> uploads_;
  std::shared_ptr<LocalMediaStore> store_;
};

TEST_P(RepairThumbnailTest, GeneratesStoresRecordsAndRemovesTheOldThumbnail) {
  insertCut(kCutID, kOldThumbnail);
  // The leading slash is dropped because joining an absolute path with `/` would discard the root
  // on the left.
  writeFile(root() / kOldThumbnail.substr(1), 10);
  writeFile(storeRoot() / kOldThumbnail.substr(1), 10);

  Cut cut;
  cut.id = std::string(kCutID);
  testing::internal::CaptureStdout();
  RepairThumbnail(cut, &db(), store().get());
  const std::string printed = testing::internal::GetCapturedStdout();

  ASSERT_TRUE(thumbnail_testing::isCutThumbnailValue(cut.thumbnail, "5eed0000")) << printed;
  EXPECT_EQ(storedThumbnail(kCutID), cut.thumbnail);
  EXPECT_TRUE(isJpeg(storeRoot() / cut.thumbnail.substr(1)));
  EXPECT_FALSE(fs::exists(storeRoot() / kOldThumbnail.substr(1)));
  EXPECT_FALSE(fs::exists(root() / kOldThumbnail.substr(1)));
  // is_empty throws on a missing path, so this needs the temp directory to exist as well as to
  // hold no leftover download.
  EXPECT_TRUE(fs::is_empty(root() / "temp"));
  // Only the end is compared, since UpdateThumbnail prints its own lines before the database line.
  EXPECT_TRUE(
      printed.ends_with("🔄 Updated thumbnail in database for cut " + std::string(kCutID) + "\n"))
      << printed;
}

TEST_P(RepairThumbnailTest, MissingAndDeletedRowsStopSilently) {
  // This row has a playable video and an old thumbnail, so only its deletion mark keeps it from
  // being refreshed.
  insertCut("deleted-cut", kOldThumbnail, /*deleted=*/true);
  for (const std::string id : {"no-such-cut", "deleted-cut"}) {
    Cut cut;
    cut.id = id;
    testing::internal::CaptureStdout();
    RepairThumbnail(cut, &db(), store().get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << id;
    EXPECT_EQ(cut.thumbnail, "") << id;
  }
  EXPECT_EQ(storedThumbnail("deleted-cut"), kOldThumbnail);

  Cut no_id;
  testing::internal::CaptureStdout();
  RepairThumbnail(no_id, &db(), store().get());
  Cut no_db;
  no_db.id = std::string(kCutID);
  RepairThumbnail(no_db, nullptr, store().get());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_P(RepairThumbnailTest, AReloadFailureIsPrinted) {
  // Without the table the query itself fails, which is a different path from a query that finds no
  // row.
  ASSERT_TRUE(db().Exec("DROP TABLE cuts"));
  Cut cut;
  cut.id = "abc";
  testing::internal::CaptureStdout();
  RepairThumbnail(cut, &db(), store().get());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(printed.starts_with("⚠️  Failed to reload cut abc for thumbnail update: "))
      << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

TEST_P(RepairThumbnailTest, TheBackgroundTaskLeavesTheCallersRecordAlone) {
  // The row starts with an empty thumbnail, so a valid stored value afterwards can only come from
  // the task.
  insertCut(kCutID, "");
  Cut cut;
  cut.id = std::string(kCutID);
  // The inserted row is named "Cut"; a different name here would expose stored fields being copied
  // into the caller's record.
  cut.name = "caller's copy";
  const Cut before = cut;

  testing::internal::CaptureStdout();
  std::shared_future<void> done = UpdateThumbnailAsync(cut, &db(), store());
  // The task prints from its own thread, so the capture may end only after the wait.
  done.wait();
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(cut, before);
  EXPECT_TRUE(thumbnail_testing::isCutThumbnailValue(storedThumbnail(kCutID), "5eed0000"))
      << printed;
}

DR_INSTANTIATE_ENGINE_TESTS(RepairThumbnailTest);

}  // namespace
}  // namespace dr
