/*
 * Checks how extractOriginalUrlFromProxy unwraps proxy URLs, using one table of inputs and
 * expected results.
 */
#include "backend/thumbnails/thumbnail_video_source.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

TEST(ExtractOriginalUrlFromProxy, UnwrapsOnlyProxyURLs) {
  struct Case {
    std::string url;
    std::string original;
  };
  // Rows without a space parse as URLs and go through the query parameters; those with one fail to
  // parse and use the text search. The last row has a "url" parameter but no proxy word, so it
  // stays whole.
  const Case cases[] = {
      {"/api/video-proxy?url=https%3A%2F%2Fcdn.test%2Fv.mp4&x=1", "https://cdn.test/v.mp4"},
      {"https://b.test/audio-proxy?x=1&url=%2Fvideos%2Fa+b.mp4", "/videos/a b.mp4"},
      {"/api/video-proxy?url=/videos/a.mp4&url=/videos/b.mp4", "/videos/a.mp4"},
      {"/api/video-proxy?other=1", "/api/video-proxy?other=1"},
      {"/api/video-proxy?url=", "/api/video-proxy?url="},
      // Not a URL (a space): the text after "?url=" is unescaped, or kept raw when malformed.
      {"video-proxy here?url=%2Fvideos%2Fc+d.mp4", "/videos/c d.mp4"},
      {"video-proxy here?url=%zz", "%zz"},
      {"video-proxy here", "video-proxy here"},
      {"/videos/a.mp4?url=/videos/b.mp4", "/videos/a.mp4?url=/videos/b.mp4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractOriginalUrlFromProxy(c.url), c.original) << "url: " << c.url;
  }
}

}  // namespace
}  // namespace dr
