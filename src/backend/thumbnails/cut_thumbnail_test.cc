/*
 * Checks cut durations, the choice of the source clip, and thumbnail generation from URL
 * resolution through ffmpeg to storing the new file and deleting the old one. Generation tests
 * work in a scratch uploads root holding a real short video, and a recording downloader shows
 * which store operations were requested and in what order. Most failures are visible only as
 * printed lines, so standard output is captured and often compared in full. A replaceable process
 * runner covers the ffmpeg arguments and error text without running the program.
 */
#include "backend/thumbnails/cut_thumbnail.h"

#include <thread>

#include "backend/thumbnails/testing/thumbnail_fixture.h"
#include "backend/thumbnails/thumbnail_generate.h"
#include "backend/thumbnails/thumbnail_paths.h"
#include "cut/testing/cut_builders.h"

namespace dr {
namespace {

namespace fs = std::filesystem;
using thumbnail_testing::RecordingDownloader;
using testing::mediaClip;
using testing::mediaOf;
using testing::trackOf;
using thumbnail_testing::UploadsRootTest;

// The cuts of these tests, all with the same id.
Cut cutWith(std::vector<Track> tracks, std::vector<MediaSource> sources) {
  Cut cut = testing::cutOf(std::move(tracks), std::move(sources));
  cut.id = "0123456789abcdef";
  return cut;
}

// The duration comes from start plus length, whatever the track kind or visibility. Both the
// resulting number and the printed line are checked, because the line uses three decimals and also
// tells a missing timeline from a very short one.
TEST(UpdateDuration, TakesTheLatestClipEndWithAFloor) {
  struct Case {
    const char* what;
    Cut cut;
    double duration;
    const char* line;
  };
  Cut hidden =
      cutWith({trackOf("audio", {mediaClip("a", "m", 4, 0, 2.5)}), trackOf("text", {mediaClip("t", "", 1, 0, 1)})}, {});
  // The hidden audio track holds the latest end, 4 + 2.5 = 6.5, while the visible text clip ends
  // at 1 + 1 = 2. Skipping hidden tracks would therefore give 2.
  hidden.data.timeline->tracks->at(0).hidden = true;
  Cut no_timeline;
  // A nonzero starting value shows that a cut without a timeline is reset to 0, not left as it
  // was.
  no_timeline.duration = 9;
  const Case cases[] = {
      {"no timeline", no_timeline, 0, "📏 Cut duration updated: no timeline data available\n"},
      {"no tracks", cutWith({}, {}), 0, "📏 Cut duration updated: no timeline data available\n"},
      {"one empty clip", cutWith({trackOf("video", {mediaClip("c", "m", 0, 0, 0)})}, {}), 0.1,
       "📏 Cut duration updated (timeline): max_end_time=0.100s\n"},
      {"hidden tracks count", hidden, 6.5,
       "📏 Cut duration updated (timeline): max_end_time=6.500s\n"},
  };
  for (const Case& c : cases) {
    Cut cut = c.cut;
    ::testing::internal::CaptureStdout();
    UpdateDuration(cut);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.what;
    EXPECT_DOUBLE_EQ(cut.duration, c.duration) << c.what;
  }
}

// Selection goes by timeline start among clips on video tracks whose media is known and is a
// video. Cases place an unsuitable clip at 0 and the expected one later, so a missing filter would
// change the answer.
TEST(FirstVideoClipMedia, PicksTheEarliestVideoClipOnVideoTracks) {
  const std::vector<MediaSource> sources = {mediaOf("v1", "/videos/1.mp4", "video"),
                                            mediaOf("v2", "/videos/2.mp4", "video"),
                                            mediaOf("img", "/images/i.png", "image")};
  struct Case {
    const char* what;
    Cut cut;
    std::string clip_id;  // "" for none
  };
  // A tie at 2 keeps "a", but a start of 1.5 beats 2 even though that clip comes second. The
  // overlay clip at 0 loses to a video-track clip at 3, and the clip with unknown media at 0 loses
  // to one at 5.
  const Case cases[] = {
      {"only images", cutWith({trackOf("video", {mediaClip("a", "img", 0, 0, 1)})}, sources), ""},
      {"tie keeps the first",
       cutWith({trackOf("video", {mediaClip("a", "v1", 2, 0, 1)}), trackOf("video", {mediaClip("b", "v2", 2, 0, 1)})},
               sources),
       "a"},
      {"strictly earlier wins",
       cutWith({trackOf("video", {mediaClip("a", "v1", 2, 0, 1), mediaClip("b", "v2", 1.5, 0, 1)})}, sources), "b"},
      {"other track kinds are ignored",
       cutWith({trackOf("overlay", {mediaClip("o", "v1", 0, 0, 1)}), trackOf("video", {mediaClip("a", "v2", 3, 0, 1)})},
               sources),
       "a"},
      {"unknown media is skipped",
       cutWith({trackOf("video", {mediaClip("x", "gone", 0, 0, 1), mediaClip("a", "v1", 5, 0, 1)})}, sources), "a"},
      {"no media", cutWith({trackOf("video", {mediaClip("a", "v1", 0, 0, 1)})}, {}), ""},
  };
  for (const Case& c : cases) {
    // The result points into the cut, so the cut must outlive it; passing a temporary would leave
    // dangling pointers.
    auto found = firstVideoClipMedia(c.cut);
    EXPECT_EQ(found ? found->clip->id : "", c.clip_id) << c.what;
  }

  // A later source with the same id replaces the earlier one.
  Cut replaced =
      cutWith({trackOf("video", {mediaClip("a", "v", 0, 0, 1)})},
              {mediaOf("v", "/videos/old.mp4", "video"), mediaOf("v", "/videos/new.mp4", "video")});
  ASSERT_TRUE(firstVideoClipMedia(replaced));
  EXPECT_EQ(firstVideoClipMedia(replaced)->media->url, "/videos/new.mp4");
}

// Gives each test a fresh uploads root with a playable two-second video at videos/clip.mp4. Tests
// reach it through the URL /videos/clip.mp4.
class UpdateThumbnailTest : public UploadsRootTest {
 protected:
  void SetUp() override {
    UploadsRootTest::SetUp();
    thumbnail_testing::makeClip(root() / "videos" / "clip.mp4");
  }

  // A cut whose one video clip plays `url` from `in` seconds.
  static Cut videoCut(const std::string& url, double in = 0.5) {
    // The clip starts at 0 on the timeline and lasts 2 seconds; `in` is the position within the
    // source that the still is taken from.
    return cutWith({trackOf("video", {mediaClip("c1", "v", 0, in, 2)})}, {mediaOf("v", url, "video")});
  }

  // Runs UpdateThumbnail and returns what it printed.
  static std::string update(Cut& cut, MediaDownloader* downloader) {
    ::testing::internal::CaptureStdout();
    // The default runner is used, so tests that go through this helper and reach generation run
    // the real ffmpeg.
    UpdateThumbnail(cut, downloader);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(UpdateThumbnailTest, GeneratesStoresAndReplacesTheThumbnail) {
  // The previous thumbnail, present locally; the store is told to delete it too.
  const fs::path old_file = root() / "images" / "cuts" / "cut-01234567-1000.jpg";
  writeFile(old_file, 10);
  Cut cut = videoCut("/videos/clip.mp4");
  cut.thumbnail = "/images/cuts/cut-01234567-1000.jpg";
  RecordingDownloader store;

  const std::string printed = update(cut, &store);

  ASSERT_TRUE(thumbnail_testing::isCutThumbnailValue(cut.thumbnail, "01234567"))
      << cut.thumbnail << "\n"
      << printed;
  // The number in the file name differs between runs, so the expected calls and output are built
  // from the name actually stored.
  const std::string name = fs::path(cut.thumbnail).filename().string();
  const fs::path written = root() / "images" / "cuts" / name;
  EXPECT_TRUE(thumbnail_testing::isJpeg(written));
  EXPECT_FALSE(fs::exists(old_file));
  // The order matters: the new file is handed to the store before the old one is deleted, so the
  // cut is not left without a thumbnail in between.
  EXPECT_EQ(store.calls(), (std::vector<std::string>{
                               "persist images/cuts/" + name + " " + name + " image/jpeg",
                               "delete images/cuts/cut-01234567-1000.jpg",
                           }));
  EXPECT_EQ(printed, "🗑️ Cleaned up old thumbnail: " + old_file.string() + "\n" +
                         "✅ Generated thumbnail for cut 0123456789abcdef (timeline): " +
                         cut.thumbnail + "\n");
  EXPECT_TRUE(fs::exists(root() / "videos" / "clip.mp4"));  // the source is not a temp file
}

TEST_F(UpdateThumbnailTest, ASmallLocalFileIsFetchedThroughTheStoreAndTheDownloadRemoved) {
  // 1000 bytes of filler stand for a local file too small to be used as the video, which sends
  // resolution to the downloader.
  writeFile(root() / "videos" / "stub.mp4", 1000);
  Cut cut = videoCut("/videos/stub.mp4", -2);  // a negative in-point seeks to the start
  RecordingDownloader store;
  // The download delivers the real clip, so the thumbnail can succeed only if the fetched file is
  // used instead of the stub.
  store.download_source = root() / "videos" / "clip.mp4";

  const std::string printed = update(cut, &store);

  ASSERT_FALSE(cut.thumbnail.empty()) << printed;
  ASSERT_GE(store.calls().size(), 2u);
  EXPECT_EQ(store.calls()[0], "download /videos/stub.mp4");
  // Only the downloaded copy is temporary. The local stub belongs to the uploads and must survive,
  // as the next check requires.
  EXPECT_FALSE(fs::exists(uploadsTempDir() / "download.mp4"));
  EXPECT_TRUE(fs::exists(root() / "videos" / "stub.mp4"));
}

TEST_F(UpdateThumbnailTest, ProxyURLsAreUnwrappedBeforeResolving) {
  // The `url` parameter decodes to /videos/clip.mp4, which exists locally.
  Cut cut = videoCut("/api/video-proxy?url=%2Fvideos%2Fclip.mp4");
  RecordingDownloader store;
  const std::string printed = update(cut, &store);
  EXPECT_FALSE(cut.thumbnail.empty()) << printed;
  // A single call means that nothing was downloaded and, with no earlier thumbnail, nothing was
  // deleted.
  ASSERT_EQ(store.calls().size(), 1u);
  EXPECT_TRUE(store.calls()[0].starts_with("persist images/cuts/cut-01234567-"));
}

TEST_F(UpdateThumbnailTest, UnresolvableVideosLeaveTheCutAlone) {
  struct Case {
    const char* what;
    std::string url;
    bool with_store;
    std::string printed;
  };
  // The first three cases print two lines, the reason and then the URL that could not be resolved.
  // In the last one `+` decodes to a space, so the target is blank and resolution stops before a
  // downloader is considered, leaving one line.
  const Case cases[] = {
      {"no store", "/videos/missing.mp4", false,
       "⚠️ Cannot resolve video for thumbnail without a media downloader: /videos/missing.mp4\n"
       "⚠️ Could not resolve video path for URL: /videos/missing.mp4\n"},
      {"store cannot fetch", "/videos/missing.mp4", true,
       "⚠️ Failed to download video for thumbnail: no such media: /videos/missing.mp4\n"
       "⚠️ Could not resolve video path for URL: /videos/missing.mp4\n"},
      {"escaping path", "/../outside/clip.mp4", false,
       "⚠️ Cannot resolve video for thumbnail without a media downloader: "
       "/../outside/clip.mp4\n"
       "⚠️ Could not resolve video path for URL: /../outside/clip.mp4\n"},
      {"blank proxy target", "/video-proxy?url=+", false,
       "⚠️ Could not resolve video path for URL: /video-proxy?url=+\n"},
  };
  for (const Case& c : cases) {
    Cut cut = videoCut(c.url);
    // The existing value has to survive each failure; losing it would leave the cut with no
    // thumbnail at all.
    cut.thumbnail = "/images/cuts/keep.jpg";
    RecordingDownloader store;
    EXPECT_EQ(update(cut, c.with_store ? &store : nullptr), c.printed) << c.what;
    EXPECT_EQ(cut.thumbnail, "/images/cuts/keep.jpg") << c.what;
  }
}

TEST_F(UpdateThumbnailTest, AnImageOnlyCutPrintsNothing) {
  Cut cut =
      cutWith({trackOf("video", {mediaClip("c", "i", 0, 0, 1)})}, {mediaOf("i", "/images/i.png", "image")});
  // Finding no video clip is a normal outcome, so it ends before the missing downloader could
  // cause a warning.
  EXPECT_EQ(update(cut, nullptr), "");
  EXPECT_EQ(cut.thumbnail, "");
}

TEST_F(UpdateThumbnailTest, AnFFmpegFailureIsPrintedAndTheDownloadStillRemoved) {
  writeFile(root() / "videos" / "broken.mp4", 4096);
  Cut cut = videoCut("/videos/broken.mp4");
  RecordingDownloader store;
  store.download_source = root() / "videos" / "broken.mp4";
  // This file is small enough to go through the downloader, which delivers the same broken
  // content. It covers removal of the download after ffmpeg has failed.
  writeFile(root() / "videos" / "tiny.mp4", 10);
  Cut via_download = videoCut("/videos/tiny.mp4");

  const std::string printed = update(cut, &store);
  EXPECT_TRUE(
      printed.starts_with("⚠️ Failed to generate thumbnail for cut 0123456789abcdef: "
                          "ffmpeg failed: exit status "))
      << printed;
  // The exit status and the wording come from the installed ffmpeg, so only the fixed parts of the
  // message are compared.
  EXPECT_NE(printed.find(" - output: "), std::string::npos);
  // ffmpeg may print several lines, but the warning must stay on one.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  EXPECT_EQ(cut.thumbnail, "");
  EXPECT_TRUE(fs::exists(root() / "videos" / "broken.mp4"));
  EXPECT_TRUE(fs::is_empty(cutThumbnailDir())) << "the partial file is removed";

  update(via_download, &store);
  EXPECT_FALSE(fs::exists(uploadsTempDir() / "download.mp4"));
}

TEST_F(UpdateThumbnailTest, FFmpegRunsThroughTheProcessSeam) {
  Cut cut = videoCut("/videos/clip.mp4", 1.25);
  std::vector<ProcessSpec> ran;
  const ProcessRunner writes_a_frame = [&ran](const ProcessSpec& spec, const CancelToken&)
      -> std::expected<ProcessResult, Error> {
    ran.push_back(spec);
    writeFile(spec.args.back(), 3);
    return ProcessResult{};
  };
  ::testing::internal::CaptureStdout();
  UpdateThumbnail(cut, nullptr, writes_a_frame);
  const std::string printed = ::testing::internal::GetCapturedStdout();

  ASSERT_EQ(ran.size(), 1u) << printed;
  EXPECT_TRUE(ran[0].program.ends_with("/ffmpeg")) << ran[0].program;
  // The output path is left out because its name varies. With `-ss` before `-i`, ffmpeg seeks in
  // the input before decoding, and the in-point 1.25 is passed with three decimals as "1.250".
  const std::vector<std::string> head(ran[0].args.begin(), ran[0].args.end() - 1);
  EXPECT_EQ(head, (std::vector<std::string>{"-ss", "1.250", "-i",
                                            (root() / "videos" / "clip.mp4").string(), "-vframes",
                                            "1", "-q:v", "2", "-y"}));
  EXPECT_TRUE(thumbnail_testing::isCutThumbnailValue(cut.thumbnail, "01234567")) << printed;
  EXPECT_TRUE(fs::exists(root() / cut.thumbnail.substr(1)));

  const ProcessRunner fails = [](const ProcessSpec& spec, const CancelToken&)
      -> std::expected<ProcessResult, Error> {
    // The text reaches the generator through the error sink, not the returned error. Its trailing
    // newline must be trimmed, as the expected output has only one line break.
    spec.stderr_sink("bad input\n");
    return Failf("exit status 1");
  };
  Cut other = videoCut("/videos/clip.mp4");
  ::testing::internal::CaptureStdout();
  UpdateThumbnail(other, nullptr, fails);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "⚠️ Failed to generate thumbnail for cut 0123456789abcdef: ffmpeg failed: exit status "
            "1 - output: bad input\n");
  EXPECT_EQ(other.thumbnail, "");
}

TEST_F(UpdateThumbnailTest, AStoreThatRefusesTheFileOnlyWarns) {
  Cut cut = videoCut("/videos/clip.mp4");
  RecordingDownloader store;
  store.fail_persist = true;
  const std::string printed = update(cut, &store);
  // The local file was already written, so a refused upload gives a warning and the cut still gets
  // its new value.
  ASSERT_FALSE(cut.thumbnail.empty());
  const std::string name = fs::path(cut.thumbnail).filename().string();
  EXPECT_EQ(printed, "⚠️ Failed to persist cut thumbnail images/cuts/" + name +
                         ": store is read-only\n✅ Generated thumbnail for cut 0123456789abcdef "
                         "(timeline): " +
                         cut.thumbnail + "\n");
}

// A stored thumbnail value is used to choose what to delete, so it must name a file directly in
// the cuts directory. Each case still generates a new thumbnail, which proves that the cleanup
// step was reached with the old value.
TEST_F(UpdateThumbnailTest, OldValuesOutsideTheCutsDirectoryAreNeverDeleted) {
  const fs::path victim = outside() / "passwd";
  writeFile(victim, 10);
  const fs::path other = root() / "images" / "keep.png";
  writeFile(other, 10);
  // The first value climbs from cuts to images, to the uploads root and to its parent, then down
  // to outside/passwd, the real file made above. The others try a neighbouring directory,
  // percent-encoded separators and an absolute path.
  const std::string olds[] = {"/images/cuts/../../../outside/passwd", "/images/keep.png",
                              "/images/cuts/..%2F..%2F..%2Foutside%2Fpasswd", victim.string()};
  for (const std::string& old : olds) {
    Cut cut = videoCut("/videos/clip.mp4");
    cut.thumbnail = old;
    RecordingDownloader store;
    update(cut, &store);
    ASSERT_FALSE(cut.thumbnail.empty());
    // Persist calls are expected here; only a delete request would mean that the old value had
    // been accepted.
    for (const std::string& call : store.calls()) {
      EXPECT_FALSE(call.starts_with("delete")) << old << ": " << call;
    }
  }
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(UpdateThumbnailTest, ALinkedCutsDirectoryIsNotWrittenThrough) {
  fs::create_directories(root() / "images");
  // The link target exists and is writable, so creating or writing files through it would succeed
  // unless the link itself is refused.
  fs::create_symlink(outside(), root() / "images" / "cuts");
  Cut cut = videoCut("/videos/clip.mp4");
  const std::string printed = update(cut, nullptr);
  EXPECT_TRUE(
      printed.starts_with("⚠️ Failed to generate thumbnail for cut 0123456789abcdef: "
                          "failed to create cuts directory: "))
      << printed;
  EXPECT_EQ(cut.thumbnail, "");
  EXPECT_TRUE(fs::is_empty(outside()));
}

// Four threads generate for the same cut id at about the same time, so their final names can
// coincide. Whichever file ends up under a name must be a complete image.
TEST_F(UpdateThumbnailTest, ConcurrentGenerationsLeaveOnlyCompleteFiles) {
  const fs::path clip_path = root() / "videos" / "clip.mp4";
  // One slot per thread is allocated up front, so each thread writes its own element and the
  // references stay valid.
  std::vector<std::expected<std::string, Error>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&result, &clip_path] {
      result = generateVideoThumbnail("same-cut", clip_path, nullptr, 0.5);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(thumbnail_testing::isJpeg(root() / result->substr(1))) << *result;
  }
  for (const auto& entry : fs::directory_iterator(cutThumbnailDir())) {
    // A leftover with this prefix would be an unfinished file that was neither moved into place
    // nor removed.
    EXPECT_FALSE(entry.path().filename().string().starts_with(".partial-")) << entry.path();
  }
}

// The name uses at most the first eight characters of the id. For "a/../../x" these are
// "a/../../", whose seven slashes and dots each become an underscore, so the result stays a single
// path component.
TEST(CutThumbnailFileName, KeepsIdentifiersFromAddingDirectories) {
  EXPECT_EQ(cutThumbnailFileName("0123456789abcdef", 1700000000), "cut-01234567-1700000000.jpg");
  EXPECT_EQ(cutThumbnailFileName("ab", 5), "cut-ab-5.jpg");
  EXPECT_EQ(cutThumbnailFileName("a/../../x", 5), "cut-a_______-5.jpg");
}

class RemoveCutThumbnailTest : public UploadsRootTest {};

TEST_F(RemoveCutThumbnailTest, WarnsWhenTheStoreRefuses) {
  RecordingDownloader store;
  store.fail_delete = true;
  ::testing::internal::CaptureStdout();
  // No local file of this name exists, and the single expected line shows that its absence is not
  // reported.
  removeCutThumbnail("/images/cuts/gone.jpg", &store);
  // An empty value is ignored before the store is asked, so only the first removal appears in the
  // calls.
  removeCutThumbnail("", &store);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "⚠️ Failed to remove old thumbnail images/cuts/gone.jpg: store is read-only\n");
  EXPECT_EQ(store.calls(), std::vector<std::string>{"delete images/cuts/gone.jpg"});
}

}  // namespace
}  // namespace dr
