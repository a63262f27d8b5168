#include "backend/thumbnails/thumbnail_video_source.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

TEST(ExtractOriginalUrlFromProxy, UnwrapsOnlyProxyURLs) {
  struct Case {
    std::string url;
    std::string original;
  };
  const Case cases[] = {
      {"/api/video-proxy?url=https%3A%2F%2Fcdn.test%2Fv.mp4&x=1", "https://cdn.test/v.mp4"},
      {"https://b.test/audio-proxy?x=1&url=%2Fvideos%2Fa+b.mp4", "/videos/a b.mp4"},
      {"/api/video-proxy?url=/videos/a.mp4&url=/videos/b.mp4", "/videos/a.mp4"},
      {"/api/video-proxy?other=1", "/api/video-proxy?other=1"},
      {"/api/video-proxy?url=", "/api/video-proxy?url="},
      // Bytes outside RFC 3986 read as a lenient parser reads them; a pair with a malformed
      // escape is skipped.
      {"/api/video-proxy?url=http%3A%2F%2Fx%2Fa b.mp4&t=1", "http://x/a b.mp4"},
      {"/api/video-proxy?url=%zz&t=1", "/api/video-proxy?url=%zz&t=1"},
      {"/api/video-proxy?url=%zz&url=%2Fv.mp4", "/v.mp4"},
      {"/api/video-proxy?url=/videos/café [1].mp4", "/videos/café [1].mp4"},
      {"https://b.test/video-proxy?url=a|b.mp4#x?url=c.mp4", "a|b.mp4"},
      {"video-proxy here?url=%2Fvideos%2Fc+d.mp4", "/videos/c d.mp4"},
      // Not a URL (a control byte): the text after "?url=" is unescaped, or kept raw when
      // malformed.
      {"video-proxy\there?url=%2Fvideos%2Fc+d.mp4&t=1", "/videos/c d.mp4&t=1"},
      {"video-proxy\there?url=%zz", "%zz"},
      {"video-proxy here", "video-proxy here"},
      {"/videos/a.mp4?url=/videos/b.mp4", "/videos/a.mp4?url=/videos/b.mp4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractOriginalUrlFromProxy(c.url), c.original) << "url: " << c.url;
  }
}

}  // namespace
}  // namespace dr
