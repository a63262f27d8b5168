/*
 * Tests how a render job is decoded from text and how it is read from a descriptor. The decoding
 * tests pass JSON directly and compare fields or exact error messages. The reading tests put input
 * in a temporary file through InputFile, with JobOfSize placing the job's last byte exactly at the
 * input limit or one past it.
 */
#include "render/render_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace dr {
namespace {

TEST(DecodeRenderJob, ReadsTheFiveMembers) {
  // The input also holds a key in capitals, which must still fill `ffprobe`, an unknown key, which
  // must be ignored, and text after the object that isn't valid JSON and must not matter.
  std::expected<RenderJob, Error> job = DecodeRenderJob(
      R"({"cut":{"id":"c","data":{"timeline":{"fps":30}}},"sources":{"m1":"/a.mov","m2":"b"},)"
      R"("ffmpeg":"/usr/bin/ffmpeg","FFPROBE":"/usr/bin/ffprobe","output":"/o.mp4","extra":1})"
      "\n{\"second\": document} garbage");
  ASSERT_TRUE(job.has_value()) << job.error().message;
  EXPECT_EQ(job->cut.id, "c");
  EXPECT_EQ(job->cut.data.timeline->fps, 30);
  EXPECT_EQ(job->sources, (std::map<std::string, std::string>{{"m1", "/a.mov"}, {"m2", "b"}}));
  EXPECT_EQ(job->ffmpeg, "/usr/bin/ffmpeg");
  EXPECT_EQ(job->ffprobe, "/usr/bin/ffprobe");
  EXPECT_EQ(job->output, "/o.mp4");
}

TEST(DecodeRenderJob, GivesAnEmptyJobForNullAndFailsOnBadMembers) {
  EXPECT_EQ(DecodeRenderJob("null").value(), RenderJob{});
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "EOF"},
      {R"({"cut":{"data":)", "unexpected EOF"},
      {R"({"sources":{"m1":5}})",
       "json: cannot unmarshal number into field sources.m1 of type string"},
      {R"({"sources":["a"]})",
       "json: cannot unmarshal array into field sources of type map[string]string"},
      {R"({"ffmpeg":true})", "json: cannot unmarshal bool into field ffmpeg of type string"},
      {"[]", "json: cannot unmarshal array into value of type RenderJob"},
  };
  for (const Case& c : cases) {
    std::expected<RenderJob, Error> job = DecodeRenderJob(c.json);
    ASSERT_FALSE(job.has_value()) << c.json;
    EXPECT_EQ(job.error().message, c.message);
  }
}

// A file holding `content`, opened for reading; removed when the test ends.
class InputFile {
 public:
  explicit InputFile(const std::string& content) {
    // mkstemp replaces the X's in place, so the name must be a writable array, not a literal.
    char name[] = "/tmp/render_job_test.XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
    EXPECT_EQ(::write(fd_, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~InputFile() {
    ::close(fd_);
    std::remove(path_.c_str());
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// A job whose JSON is exactly `size` bytes: the cut's name pads it.
std::string JobOfSize(std::size_t size) {
  // Head and tail take 33 bytes, so a size of 40 gives a name of 7 x's. A size below 33 would wrap
  // the unsigned subtraction.
  const std::string head = R"({"ffmpeg":"/f","cut":{"name":")";
  const std::string tail = R"("}})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(ReadRenderJob, DecodesAJobThatEndsAtTheLimitWhateverFollows) {
  // The object closes on the last byte allowed, so the unfinished one behind it must not cause an
  // error.
  InputFile input(JobOfSize(kRenderJobInputLimit) + "{\"more\":");
  std::expected<RenderJob, Error> job = ReadRenderJob(input.fd());
  ASSERT_TRUE(job.has_value()) << job.error().message;
  EXPECT_EQ(job->ffmpeg, "/f");
}

TEST(ReadRenderJob, TreatsTheLimitAsTheEndOfInput) {
  // One byte more puts the final brace past the limit, which leaves the outer object open.
  InputFile input(JobOfSize(kRenderJobInputLimit + 1));
  std::expected<RenderJob, Error> job = ReadRenderJob(input.fd());
  ASSERT_FALSE(job.has_value());
  EXPECT_EQ(job.error().message, "unexpected EOF");
}

TEST(ReadRenderJob, ReportsAReadFailure) {
  // A directory can be opened for reading, but read on it fails, which gives a dependable error.
  const int fd = ::open("/tmp", O_RDONLY | O_DIRECTORY);
  std::expected<RenderJob, Error> job = ReadRenderJob(fd);
  ::close(fd);
  ASSERT_FALSE(job.has_value());
  EXPECT_EQ(job.error().message, "read standard input: Is a directory");
}

}  // namespace
}  // namespace dr
