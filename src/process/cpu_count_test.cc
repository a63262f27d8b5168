/*
 * Checks the CPU limit read from control groups and the count that follows the affinity mask. The
 * first test writes a small cgroup tree to a temporary directory, puts its path into a mount table
 * and hands both texts to CgroupCpuLimit, so it does not depend on the machine's own groups. The
 * second uses the real machine: it starts a probe program under taskset and compares the count it
 * prints with the number of pinned CPUs.
 */
#include "process/cpu_count.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "process/process.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

// A cgroup tree in a fresh directory: "{root}" in the mount table stands for it.
class FixtureTree {
 public:
  // mkdtemp replaces the X's in place, so `name` holds the real path only after it succeeds; on
  // failure root_ stays empty.
  FixtureTree() {
    std::string name = (fs::temp_directory_path() / "cpu-count-XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) root_ = name;
  }
  ~FixtureTree() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  // A copy would remove the same directory a second time, possibly while the other still uses it.
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  void Write(const std::string& path, const std::string& content) const {
    const fs::path file = fs::path(root_) / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  std::string Mounts(std::string text) const {
    // Searches from the start after each replacement, which ends because root_ does not itself
    // contain the six characters "{root}".
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) {
      text.replace(at, 6, root_);
    }
    return text;
  }

 private:
  std::string root_;
};

constexpr const char* kV2Mount = "42 32 0:39 / {root}/unified rw,relatime - cgroup2 cgroup2 rw\n";
constexpr const char* kV1Mount =
    "33 32 0:30 / {root}/cpu rw,relatime - cgroup cgroup rw,cpu,cpuacct\n";
// Shows only /docker/abc of the hierarchy, so that group's files lie directly in {root}/cpu. The
// group /docker/abcdef shares the prefix, but what follows it is "def" and not a path starting
// with '/', so no limit may be found.
constexpr const char* kV1DockerMount =
    "33 32 0:30 /docker/abc {root}/cpu rw,relatime - cgroup cgroup rw,cpu,cpuacct\n";
constexpr const char* kDiskMount = "30 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";

TEST(CgroupCpuLimitTest, ReadsTheTightestLimitOnTheWayUp) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string cgroups;
    std::string mounts;
    Files files;
    std::optional<double> limit;
  };
  // Two levels deep, so the walk reads render.scope, then app.slice, then the mount point itself.
  const std::string own = "0::/app.slice/render.scope\n";
  const std::string v2 = std::string(kDiskMount) + kV2Mount;
  const Case cases[] = {
      {"v2 limit on the process's own group",
       own,
       v2,
       {{"unified/app.slice/render.scope/cpu.max", "200000 100000\n"}},
       2.0},
      {"a tighter ancestor wins",
       own,
       v2,
       {{"unified/app.slice/render.scope/cpu.max", "max 100000\n"},
        {"unified/app.slice/cpu.max", "150000 100000\n"}},
       1.5},
      {"no limit anywhere",
       own,
       v2,
       {{"unified/app.slice/render.scope/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"a container's own namespace", "0::/\n", v2, {{"unified/cpu.max", "100000 50000\n"}}, 2.0},
      {"v1 quota over period",
       "4:cpu,cpuacct:/docker/abc\n0::/\n",
       std::string(kV1DockerMount) + kV2Mount,
       {{"cpu/cpu.cfs_quota_us", "300000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       3.0},
      {"v1 quota -1 is no limit",
       "4:cpu,cpuacct:/\n",
       kV1Mount,
       {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1 and v2 both: the tighter",
       "4:cpu,cpuacct:/\n0::/\n",
       std::string(kV1Mount) + kV2Mount,
       {{"unified/cpu.max", "400000 100000\n"},
        {"cpu/cpu.cfs_quota_us", "250000\n"},
        {"cpu/cpu.cfs_period_us", "100000\n"}},
       2.5},
      {"malformed cpu.max", "0::/\n", v2, {{"unified/cpu.max", "banana\n"}}, std::nullopt},
      {"a group outside the mounted part",
       "4:cpu,cpuacct:/docker/abcdef\n",
       kV1DockerMount,
       {{"cpu/cpu.cfs_quota_us", "100000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"no cgroup mounted", own, kDiskMount, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    FixtureTree tree;
    for (const auto& [path, content] : c.files) tree.Write(path, content);
    // Exact comparison holds because quotients such as 150000 / 100000 = 1.5 have an exact binary
    // form.
    EXPECT_EQ(CgroupCpuLimit(c.cgroups, tree.Mounts(c.mounts)), c.limit) << c.name;
  }
}

// The CPUs of our affinity mask, lowest first.
std::vector<int> affinityCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

TEST(UsableCpuCountTest, FollowsTheAffinityThatTasksetSets) {
  const std::vector<int> ours = affinityCpus();
  ASSERT_FALSE(ours.empty());
  const unsigned unpinned = UsableCpuCount();
  // A group limit can only lower the count below the mask's size.
  EXPECT_LE(unpinned, ours.size());
  for (std::size_t pinned : {1u, 2u}) {
    // On a machine with one usable CPU the run pinned to two is skipped.
    if (ours.size() < pinned) continue;
    std::string list;
    for (std::size_t i = 0; i < pinned; ++i) list += (i ? "," : "") + std::to_string(ours[i]);
    ProcessSpec spec;
    spec.program = "/usr/bin/taskset";
    // taskset sets the mask and then runs the probe in its place, so the captured output is the
    // probe's.
    spec.args = {"-c", list, DR_USABLE_CPUS_PROBE};
    spec.stdout_mode = OutputMode::kCapture;
    auto done = RunProcess(spec, CancelToken());
    ASSERT_TRUE(done) << done.error().message;
    // A cgroup limit below the pinned count still holds.
    EXPECT_EQ(done->captured_stdout, std::to_string(std::min<unsigned>(pinned, unpinned)) + "\n")
        << "pinned to CPUs " << list;
  }
}

}  // namespace
}  // namespace dr
