/*
 * Checks the reduction of references to keys and their expansion into backend URLs, mostly through
 * tables of input and expected output. The conversion tests pass explicit settings from
 * settingsFor, so their results do not depend on the environment. The last two tests change
 * environment variables, to show which settings are kept for the process and which are read again
 * on each call.
 */
#include "backend/media/storage_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace dr {
namespace {

constexpr std::string_view kBase = "https://backend.test";

// Leaving out `r2_public` gives an empty bucket URL, which turns that stripping step off; the API
// host and the domain suffix are the same for each test that uses this helper.
MediaRefSettings settingsFor(std::string_view backend, std::string_view r2_public = "") {
  return MediaRefSettings{
      .backend_url = std::string(backend),
      .r2_public_url = std::string(r2_public),
      .public_api_host = "api.product.test",
      .r2_public_domain_suffix = ".r2.dev",
  };
}

TEST(ExtractMediaStorageKey, ReducesEveryKnownShape) {
  const MediaRefSettings settings = settingsFor(kBase);
  struct Case {
    std::string ref;
    std::string key;
  };
  // The rows cover plain keys, routes, foreign hosts and bucket hosts.
  // "pub-123.r2.dev/uploads/inbox/f.wav" has no scheme, so its key is found by walking the
  // segments, while the https rows are reduced to their decoded path first. "images" alone gives
  // "" because a key prefix includes the slash.
  const Case cases[] = {
      {"images/a.png", "images/a.png"},
      {"/images/a.png", "images/a.png"},
      {"api/images/a.png", "images/a.png"},
      {"/api/images/a.png?x=1", "images/a.png"},
      {std::string(kBase) + "/api/videos/v.mp4", "videos/v.mp4"},
      {"pub-123.r2.dev/uploads/inbox/f.wav", "inbox/f.wav"},
      {"https://pub-123.r2.dev/audios/a.mp3?sig=1", "audios/a.mp3"},
      {"models/m.glb", "models/m.glb"},
      {"api/models/m.glb", ""},
      {"/static/logo.svg", ""},
      {"https://elsewhere.test/images/a.png", "images/a.png"},
      {"https://elsewhere.test/images/a.png#frag", "images/a.png"},
      {"https://elsewhere.test/images/my clip%281%29.png", "images/my clip(1).png"},
      {"https://elsewhere.test/images/bad%zz.png", ""},  // not a URL, and no key as text
      // Bytes outside RFC 3986 read as a lenient parser reads them.
      {"https://cdn.example.com/images/café.png", "images/café.png"},
      {"https://cdn.example.com/images/a|b.png", "images/a|b.png"},
      {"https://cdn.example.com/images/[1].png", "images/[1].png"},
      {"https://cdn.example.com/images/{a}^`\"<b>\\.png", "images/{a}^`\"<b>\\.png"},
      {"https://cdn.example.com/images/a.png#one#two", "images/a.png"},
      {"https://[2001:db8::1]:8443/videos/my clip.mp4", "videos/my clip.mp4"},
      {"https://cdn.example.com/images/a\tb.png", ""},  // a control byte: not a URL
      {"videos/v.mp4?token=secret&x=/images/b.png", "videos/v.mp4"},
      {"", ""},
      {"images", ""},
  };
  // Failures do not stop the loop, and the printed reference tells which row went wrong.
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractMediaStorageKey(c.ref, settings), c.key) << "ref: " << c.ref;
  }
}

TEST(ExtractMediaStorageKey, StripsTheBackendPathAndThePublicBucketURL) {
  const MediaRefSettings with_path = settingsFor("https://host.test/backend");
  // The backend's path "/backend" is removed first, which leaves "/images/a.png"; then the leading
  // slash goes.
  EXPECT_EQ(ExtractMediaStorageKey("/backend/images/a.png", with_path), "images/a.png");
  EXPECT_EQ(ExtractMediaStorageKey("https://host.test/backend/api/audios/s.wav", with_path),
            "audios/s.wav");

  // The bucket URL is written without a scheme, like the reference below, because the two are
  // compared as plain text. Removing it leaves "/images/b.png".
  const MediaRefSettings with_bucket = settingsFor(kBase, "cdn.test/bucket");
  EXPECT_EQ(ExtractMediaStorageKey("cdn.test/bucket/images/b.png", with_bucket), "images/b.png");
  // Without the bucket setting the text still begins with "cdn.test/", which is no key prefix, so
  // nothing is found.
  EXPECT_EQ(ExtractMediaStorageKey("cdn.test/bucket/images/b.png", settingsFor(kBase)), "");
}

TEST(IsMediaStorageKey, KnowsFivePrefixes) {
  EXPECT_TRUE(isMediaStorageKey("images/a.png"));
  EXPECT_TRUE(isMediaStorageKey("splats/s.ply"));
  // A valid storage key, but not one of the five prefixes this predicate knows.
  EXPECT_FALSE(isMediaStorageKey("inbox/f.wav"));
  EXPECT_FALSE(isMediaStorageKey("/images/a.png"));
  EXPECT_FALSE(isMediaStorageKey(""));
}

TEST(MangledFrontendProxyStorageKey, OnlyMediaRoutesOnKnownHosts) {
  const MediaRefSettings settings = settingsFor("http://localhost:8080");
  struct Case {
    std::string ref;
    std::string key;
  };
  // A row needs both a known host and a media route to give a key. The voices row passes both
  // checks and still gives "", because "api/voices/" is not among the prefixes that reduce to a
  // key.
  const Case cases[] = {
      {"http://localhost:8080/api/images/a.png", "images/a.png"},
      {"https://api.product.test/api/videos/v.mp4?x=1", "videos/v.mp4"},
      {"http://localhost:8081/api/images/a.png", ""},  // another port is another host
      {"https://other.test/api/images/a.png", ""},
      {"http://localhost:8080/images/a.png", ""},      // not a media route
      {"http://localhost:8080/api/voices/v.mp3", ""},  // a route without a key prefix
      {"/api/images/a.png", ""},                       // no host
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mangledFrontendProxyStorageKey(c.ref, settings), c.key) << "ref: " << c.ref;
  }
}

TEST(ConvertMediaRefToFull, ExpandsKeysAndRootPaths) {
  const MediaRefSettings settings = settingsFor(kBase);
  const std::string base(kBase);
  struct Case {
    std::string ref;
    std::string full;
  };
  // Expanded keys lose their "/api" route and their query, and they carry the decoded path, so
  // "café" appears unescaped in the result. The lone % in "?x=50%" must not keep the URL from
  // being parsed. "logo.svg" has neither a key prefix nor a leading slash and comes back as it
  // was.
  const Case cases[] = {
      {"images/a.png", base + "/images/a.png"},
      {"/api/images/a.png?x=1", base + "/images/a.png"},
      {base + "/api/videos/v.mp4", base + "/videos/v.mp4"},
      {"/static/logo.svg", base + "/static/logo.svg"},
      {"https://elsewhere.test/images/a.png", "https://elsewhere.test/images/a.png"},
      {"https://api.product.test/api/inbox/f.wav", base + "/inbox/f.wav"},
      {base + "/api/images/café.png", base + "/images/café.png"},
      {"https://api.product.test/api/videos/a|b [1].mp4?x=é", base + "/videos/a|b [1].mp4"},
      {"https://api.product.test/api/videos/v.mp4?x=50%", base + "/videos/v.mp4"},
      {"logo.svg", "logo.svg"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertMediaRefToFull(c.ref, settings), c.full) << "ref: " << c.ref;
  }
}

TEST(BackendURL, DefaultsToTheLocalBackend) {
  EXPECT_EQ(backendURLFromValue(nullptr), "http://localhost:8080");
  EXPECT_EQ(backendURLFromValue(""), "http://localhost:8080");
  EXPECT_EQ(backendURLFromValue("https://b.test"), "https://b.test");
}

TEST(BackendURL, IsReadOnceForTheProcess) {
  // A copy, not a reference: a reference to the kept string would be compared with itself below
  // and could not show a change.
  const std::string first = BackendURL();
  // The new value differs from the first one whatever the environment held, so a second read of
  // the variable would be noticed.
  ASSERT_EQ(setenv("BACKEND_URL", (first + "/changed").c_str(), 1), 0);
  EXPECT_EQ(BackendURL(), first);
  EXPECT_EQ(CurrentMediaRefSettings().backend_url, first);
}

TEST(CurrentMediaRefSettings, ReadsThePublicBucketURLOnEveryCall) {
  // Two different values in a row show that the first one is not kept.
  ASSERT_EQ(setenv("R2_PUBLIC_URL", "https://cdn.test/one", 1), 0);
  EXPECT_EQ(CurrentMediaRefSettings().r2_public_url, "https://cdn.test/one");
  ASSERT_EQ(setenv("R2_PUBLIC_URL", "https://cdn.test/two", 1), 0);
  EXPECT_EQ(CurrentMediaRefSettings().r2_public_url, "https://cdn.test/two");
  ASSERT_EQ(unsetenv("R2_PUBLIC_URL"), 0);
  EXPECT_EQ(CurrentMediaRefSettings().r2_public_url, "");
  // Expects the default, so this line needs R2_PUBLIC_DOMAIN_SUFFIX to be unset, or set to the
  // same value, where the tests run.
  EXPECT_EQ(CurrentMediaRefSettings().r2_public_domain_suffix, ".r2.dev");
}

}  // namespace
}  // namespace dr
