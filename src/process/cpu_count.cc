#include "process/cpu_count.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"

namespace dr {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(separator, at);
    parts.push_back(text.substr(at, next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<double> positiveNumber(std::string_view text) {
  text = TrimSpace(text);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return static_cast<double>(value);
}

std::optional<double> quotaOverPeriod(std::optional<double> quota, std::optional<double> period) {
  if (!quota || !period) return std::nullopt;
  return *quota / *period;
}

// cgroup v2: "max 100000" (no limit) or "<quota> <period>".
std::optional<double> cpuMaxLimit(const std::string& group) {
  const auto text = readFile(group + "/cpu.max");
  if (!text) return std::nullopt;
  const std::vector<std::string_view> fields = split(TrimSpace(*text), ' ');
  if (fields.size() != 2) return std::nullopt;
  return quotaOverPeriod(positiveNumber(fields[0]), positiveNumber(fields[1]));
}

// cgroup v1: a quota of -1 is no limit.
std::optional<double> cfsQuotaLimit(const std::string& group) {
  const auto quota = readFile(group + "/cpu.cfs_quota_us");
  const auto period = readFile(group + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  return quotaOverPeriod(positiveNumber(*quota), positiveNumber(*period));
}

struct CgroupMount {
  std::string root;   // the part of the hierarchy mounted there
  std::string point;  // where it is mounted
};

// The v2 mount (fstype "cgroup2") or the v1 mount of the cpu controller.
std::optional<CgroupMount> findMount(std::string_view mountinfo, bool v2) {
  for (std::string_view line : split(mountinfo, '\n')) {
    // "<id> <parent> <dev> <root> <point> <options> [optional...] - <fstype> <source> <super>"
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::vector<std::string_view> fields = split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> tail = split(line.substr(dash + 3), ' ');
    if (fields.size() < 5 || tail.size() < 3) continue;
    const bool wanted = v2 ? tail[0] == "cgroup2"
                           : tail[0] == "cgroup" && std::ranges::count(split(tail[2], ','), "cpu");
    if (wanted) return CgroupMount{std::string(fields[3]), std::string(fields[4])};
  }
  return std::nullopt;
}

// The process's group in the v2 hierarchy ("0::<path>") or in the v1 hierarchy with the cpu
// controller ("<id>:cpu,cpuacct:<path>").
std::optional<std::string> findGroup(std::string_view cgroups, bool v2) {
  for (std::string_view line : split(cgroups, '\n')) {
    const std::vector<std::string_view> fields = split(line, ':');
    if (fields.size() < 3) continue;
    const bool wanted = v2 ? fields[0] == "0" && fields[1].empty()
                           : std::ranges::count(split(fields[1], ','), "cpu") > 0;
    // The path itself may hold ':'.
    if (wanted) return std::string(line.substr(fields[0].size() + fields[1].size() + 2));
  }
  return std::nullopt;
}

// The tightest limit from the process's group up to the top of what the mount shows.
std::optional<double> hierarchyLimit(std::string_view cgroups, std::string_view mountinfo,
                                     bool v2) {
  const auto mount = findMount(mountinfo, v2);
  const auto group = findGroup(cgroups, v2);
  if (!mount || !group) return std::nullopt;
  const std::string root = mount->root == "/" ? "" : mount->root;
  // A group outside the mounted part is not visible through this mount.
  if (!group->starts_with(root)) return std::nullopt;
  std::string below = group->substr(root.size());
  if (!below.empty() && below.front() != '/') return std::nullopt;
  while (below.ends_with('/')) below.pop_back();
  std::optional<double> limit;
  for (;;) {
    const auto here = v2 ? cpuMaxLimit(mount->point + below) : cfsQuotaLimit(mount->point + below);
    if (here && (!limit || *here < *limit)) limit = here;
    const std::size_t slash = below.find_last_of('/');
    if (below.empty() || slash == std::string::npos) return limit;
    below.resize(slash);
  }
}

unsigned affinityCount() {
  // The mask grows with the machine: retry with a larger set where ours is too small.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool read = ::sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    const bool too_small = !read && errno == EINVAL;
    CPU_FREE(set);
    if (read) return static_cast<unsigned>(count);
    if (!too_small) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::optional<double> CgroupCpuLimit(std::string_view cgroups, std::string_view mountinfo) {
  const auto v2 = hierarchyLimit(cgroups, mountinfo, true);
  const auto v1 = hierarchyLimit(cgroups, mountinfo, false);
  if (v2 && v1) return std::min(*v2, *v1);
  return v2 ? v2 : v1;
}

unsigned UsableCpuCount() {
  unsigned count = std::max(1u, affinityCount());
  const auto cgroups = readFile("/proc/self/cgroup");
  const auto mountinfo = readFile("/proc/self/mountinfo");
  if (cgroups && mountinfo) {
    if (const auto limit = CgroupCpuLimit(*cgroups, *mountinfo)) {
      count = std::min(count, static_cast<unsigned>(std::max(1.0, std::ceil(*limit))));
    }
  }
  return count;
}

}  // namespace dr
