/*
 * Checks work directories on a real filesystem, from creation and removal by their owner to the
 * sweep that clears what a dead owner left. The live case goes through CreateBeside; leftovers are
 * either built by hand with makeOrphan or left by a forked child that exits without running
 * destructors. The sweep is given the output's path and looks in that path's directory, so the
 * tests put their entries in the ScratchDir the output name points into. The output file itself is
 * never written.
 */
#include "render/work_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "render/testing/scratch_dir.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

// A directory as a render leaves it when it dies: its lock file marked and no longer locked.
void makeOrphan(const ScratchDir& dir, const std::string& name) {
  fs::create_directory(dir.path() / name);
  // The content matters: an empty lock file would mean an owner still setting up, and the sweep
  // would leave the directory alone.
  dir.Write(name + "/.owner", "4242\n");
  dir.Write(name + "/window-00000.mp4", "encoded");
}

TEST(WorkDirectoryTest, LivesPrivateAndLockedUntilItsOwnerEnds) {
  ScratchDir dir;
  const std::string output = dir / "out.mp4";
  std::string path;
  {
    auto work = WorkDirectory::CreateBeside(output, kRenderDirectoryPrefix, "render");
    ASSERT_TRUE(work) << work.error().message;
    path = work->path();
    EXPECT_EQ(fs::path(path).parent_path(), dir.path());
    EXPECT_TRUE(fs::path(path).filename().string().starts_with(".render-"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    dir.Write(fs::path(path).filename().string() + "/window-00000.mp4", "encoded");

    // Owner and sweep share one process here. That still tests the lock, since flock belongs to
    // the open file description and a second open of the same file conflicts with it.
    EXPECT_EQ(RemoveStaleWorkDirectories(output), 0u) << "a live directory is never removed";
    EXPECT_TRUE(fs::exists(path + "/window-00000.mp4"));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(WorkDirectoryTest, CreationFailureNamesTheDirectory) {
  auto work =
      WorkDirectory::CreateBeside("/nonexistent/dir/out.mp4", kTitleDirectoryPrefix, "title");
  ASSERT_FALSE(work);
  EXPECT_EQ(work.error().message,
            "could not create title directory in /nonexistent/dir: No such file or directory");
}

TEST(WorkDirectoryTest, TheDirectoryOfAKilledOwnerIsRemovedByTheNextSweep) {
  ScratchDir dir;
  const std::string output = dir / "out.mp4";
  const std::string path_file = dir / "path.txt";
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    auto work = WorkDirectory::CreateBeside(output, kTitleDirectoryPrefix, "title");
    if (!work) ::_exit(1);
    // The random name is known only in the child, so it reaches the parent through a file. That
    // file also serves as a bystander the sweep must leave.
    dir.Write("path.txt", work->path());
    dir.Write(fs::path(work->path()).filename().string() + "/motion-0.mov", "title");
    ::_exit(0);  // no destructor runs, as in a crash: the directory stays, its lock goes
  }
  int status = 0;
  // The sweep must wait for the child's end: until then the lock is held and the directory counts
  // as live.
  ASSERT_EQ(::waitpid(owner, &status, 0), owner);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string left = ReadWholeFile(path_file);
  ASSERT_TRUE(fs::exists(left + "/motion-0.mov"));

  EXPECT_EQ(RemoveStaleWorkDirectories(output), 1u);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(path_file)) << "only the work directory goes";
}

TEST(WorkDirectoryTest, TheSweepTouchesOnlyOrphansOfOurNaming) {
  ScratchDir dir;
  ScratchDir elsewhere;
  makeOrphan(elsewhere, "target");
  const auto orphan = [&](const std::string& name) { makeOrphan(dir, name); };
  struct Case {
    std::string entry;  // made in the output's directory by `make`
    std::function<void(const std::string&)> make;
    bool removed;
  };
  std::vector<Case> cases = {
      {".render-a1B2c3", orphan, true},
      {".titles-Zz9900", orphan, true},
      {".render-nolock",  // no lock file: still being set up
       [&](const std::string& name) { fs::create_directory(dir.path() / name); }, false},
      {".render-empty0",  // an empty lock file: its owner has not locked it yet
       [&](const std::string& name) {
         fs::create_directory(dir.path() / name);
         dir.Write(name + "/.owner", "");
       },
       false},
      {".render-abcdefg", orphan, false},  // seven random characters
      {".render-ab_cde", orphan, false},   // a character mkdtemp never uses
      {".cache-abcdef", orphan, false},
      {"render-abcdef", orphan, false},
      {".render-link00",  // a link to an orphan elsewhere
       [&](const std::string& name) {
         fs::create_directory_symlink(elsewhere.path() / "target", dir.path() / name);
       },
       false},
      {".render-file00", [&](const std::string& name) { dir.Write(name, "x"); }, false},
  };
  if (::geteuid() == 0) {  // another user's orphan, where we may give one away
    cases.push_back({".render-other0",
                     [&](const std::string& name) {
                       orphan(name);
                       ASSERT_EQ(::chown((dir.path() / name).c_str(), 65534, 65534), 0);
                     },
                     false});
  }
  // Counted from the table, so a new case needs no second edit; the two entries marked true give
  // 2.
  std::size_t orphans = 0;
  for (const Case& c : cases) {
    c.make(c.entry);
    if (c.removed) ++orphans;
  }

  EXPECT_EQ(RemoveStaleWorkDirectories(dir / "out.mp4"), orphans);
  for (const Case& c : cases) {
    // symlink_status looks at the link itself. Plain exists would follow it and report a dangling
    // link as gone.
    const bool present = fs::exists(fs::symlink_status(dir.path() / c.entry));
    EXPECT_EQ(present, !c.removed) << c.entry;
  }
  EXPECT_TRUE(fs::exists(elsewhere.path() / "target" / "window-00000.mp4"))
      << "a link is not followed";
}

}  // namespace
}  // namespace dr
