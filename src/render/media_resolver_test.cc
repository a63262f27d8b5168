/*
 * Runs resolveDesktopSource on real files, links, a folder and a pipe in a scratch directory, and
 * checks the returned path or the exact error message.
 */
#include "render/media_resolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "render/testing/scratch_dir.h"

namespace dr {
namespace {

TEST(ResolveDesktopSourceTest, AcceptsOnlyNonEmptyRegularFilesAtAbsolutePaths) {
  ScratchDir dir;
  const std::string clip = dir.Write("clip.mov", "not empty");
  const std::string upper = dir.Write("CLIP.MOV", "not empty");
  const std::string empty = dir.Write("empty.mov", "");
  const std::string image = dir.Write("still.png", "not empty");
  std::filesystem::create_directory(dir / "folder.mp4");
  std::filesystem::create_symlink(clip, dir / "link.mov");
  std::filesystem::create_symlink(dir / "nowhere.mov", dir / "dangling.mov");
  // A pipe has a usable name but is not a regular file. The resolver only calls stat, so it does
  // not block waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);

  struct Case {
    std::string path;
    std::string error;  // "" when the path is returned
  };
  // The path's form is judged before the disk is looked at: "noextension" does not exist, yet it
  // gets the "needs a local file" error. The image exists and has content, but its extension is
  // refused.
  const Case cases[] = {
      {clip, ""},
      {upper, ""},
      {dir / "link.mov", ""},
      {"", "source m1 needs a local file"},
      {"clip.mov", "source m1 needs a local file"},
      {image, "source m1 needs a local file"},
      {dir / "noextension", "source m1 needs a local file"},
      {empty, "source m1 is missing or unreadable"},
      {dir / "folder.mp4", "source m1 is missing or unreadable"},
      {dir / "missing.mov", "source m1 is missing or unreadable"},
      {dir / "dangling.mov", "source m1 is missing or unreadable"},
      {dir / "pipe.mov", "source m1 is missing or unreadable"},
  };
  for (const Case& c : cases) {
    const auto resolved = resolveDesktopSource({{"m1", c.path}}, "m1");
    if (c.error.empty()) {
      ASSERT_TRUE(resolved) << c.path << ": " << resolved.error().message;
      // The path comes back as it was given, so a link yields its own path and not its target's.
      EXPECT_EQ(*resolved, c.path);
    } else {
      ASSERT_FALSE(resolved) << c.path;
      EXPECT_EQ(resolved.error().message, c.error) << c.path;
    }
  }
}

TEST(ResolveDesktopSourceTest, AnIdMissingFromTheSourcesNeedsALocalFile) {
  const auto resolved = resolveDesktopSource({{"other", "/tmp/a.mov"}}, "m2");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message, "source m2 needs a local file");
}

}  // namespace
}  // namespace dr
