// How many CPUs this process may keep busy, for sizing its work (encoder slots, threads).
//
// The count is that of the process's CPU affinity mask (taskset, a container's cpuset), lowered
// to a CPU bandwidth limit of its control group where one is set: cgroup v2 "cpu.max" or v1
// "cpu.cfs_quota_us" over "cpu.cfs_period_us", on the process's own group or any ancestor
// visible to it, the tightest counting. A fractional limit counts up (1.5 CPUs is 2). Files that
// are missing or unreadable mean no limit; the machine's count stands in when the mask cannot
// be read. Never fails, always at least 1; reads /proc and /sys on each call. Thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace dr {

unsigned UsableCpuCount();

// The CPU limit (in CPUs) of the groups named by `cgroups` (the text of /proc/self/cgroup),
// found under the cgroup mounts in `mountinfo` (the text of /proc/self/mountinfo); none when no
// group on the way up sets one.
std::optional<double> CgroupCpuLimit(std::string_view cgroups, std::string_view mountinfo);

}  // namespace dr
