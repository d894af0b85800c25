/*
 * Works out how many processors this process may use: the smaller of its CPU affinity and its
 * tightest cgroup quota, but at least 1. The quota search starts from the process's own cgroup
 * membership and reads the limit files of each group on the way up to the root. A file that cannot
 * be read counts as no limit. Nothing is cached, so each call reads the files again.
 */
#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "platform/processor_budget.h"

namespace platform {
namespace {

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Counts the CPUs in the calling thread's affinity mask. The call can fail where the kernel's mask
// is larger than cpu_set_t; the machine's count then stands in, and 1 if even that is reported as
// 0, meaning unknown.
size_t AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<size_t>(count);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

// The folders from a cgroup up to the root: a parent's limit holds for every group below it.
std::vector<std::string> FoldersUpToRoot(std::string folder) {
  std::vector<std::string> folders;
  while (!folder.empty() && folder != "/") {
    folders.push_back(folder);
    folder = ParentFolder(folder);
  }
  // The root is an empty string, not "/", so that mount, folder and "/cpu.max" join with single
  // slashes.
  folders.push_back("");
  return folders;
}

// The tightest CPU quota on this process: cgroup v2's cpu.max along its unified group ("0::"
// in /proc/self/cgroup), and cgroup v1's cfs quota along the group of its cpu controller (a
// hybrid system has both lines).
std::optional<size_t> CgroupQuotaProcessors() {
  std::optional<size_t> tightest;
  auto consider = [&tightest](const std::optional<std::string>& text) {
    if (!text) return;
    const std::optional<size_t> processors = ProcessorsOfQuota(*text);
    // Keeps the minimum: quotas of 4, 2 and 8 processors leave 2. Text that yields no count
    // changes nothing.
    if (processors && (!tightest || *processors < *tightest)) tightest = processors;
  };
  const std::optional<std::string> membership = ReadSmallFile("/proc/self/cgroup");
  if (!membership) return std::nullopt;
  std::istringstream lines(*membership);
  std::string line;
  while (std::getline(lines, line)) {
    // "hierarchy:controllers:path"
    const size_t first = line.find(':');
    // The second search must not run without a first colon, because npos + 1 wraps to 0. Later
    // colons stay in the path.
    const size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    // The added commas make whole names match: "cpu,cpuacct" becomes ",cpu,cpuacct," and contains
    // ",cpu,", while "cpuset" does not. An empty list becomes ",,", the mark of the unified group.
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    const std::string path = line.substr(second + 1);
    if (controllers == ",,") {
      for (const std::string& folder : FoldersUpToRoot(path)) {
        consider(ReadSmallFile("/sys/fs/cgroup" + folder + "/cpu.max"));
      }
    } else if (controllers.find(",cpu,") != std::string::npos) {
      for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        for (const std::string& folder : FoldersUpToRoot(path)) {
          const std::string base = mount + folder;
          const std::optional<std::string> quota = ReadSmallFile(base + "/cpu.cfs_quota_us");
          const std::optional<std::string> period = ReadSmallFile(base + "/cpu.cfs_period_us");
          // Joined as quota, then period, the order cpu.max uses, so one parser serves both
          // versions.
          if (quota && period) consider(*quota + " " + *period);
        }
      }
    }
  }
  return tightest;
}

}  // namespace

size_t UsableProcessors() {
  const size_t affinity = AffinityProcessors();
  const std::optional<size_t> quota = CgroupQuotaProcessors();
  return std::max<size_t>(1, quota ? std::min(affinity, *quota) : affinity);
}

}  // namespace platform
