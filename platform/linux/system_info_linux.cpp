/*
 * Answers questions about the running system: the machine identifier, the processor, the drive
 * roots and the disk space. Each answer is read afresh from files or system calls. Optional
 * results are empty on failure, while the processor query always returns a structure, with
 * whatever could be learned filled in.
 */
#include "platform/system_info.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/linux/system_info_cpu.h"
#include "platform/system.h"

namespace platform {

namespace {

// Like the registry value it stands for, the identifier fits 255 bytes or is unreadable.
constexpr std::streamsize kMachineIdLimit = 255;

std::optional<std::string> ReadSmallFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMachineIdLimit + 1, '\0');
  // Asks for one byte more than the limit so that an oversized file shows: 255 bytes pass, 256 are
  // refused. A shorter file sets eof and fail but not bad, so it is no error.
  in.read(text.data(), kMachineIdLimit + 1);
  if (in.bad()) return std::nullopt;
  const std::streamsize got = in.gcount();
  if (got > kMachineIdLimit) return std::nullopt;
  text.resize(static_cast<size_t>(got));
  return text;
}

}  // namespace

std::optional<std::string> ReadMachineIdText() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    auto text = ReadSmallFile(path);
    // A blank file falls through to the next path. The text is returned untrimmed, with any final
    // newline.
    if (text && text->find_first_not_of(" \t\r\n\v\f") != std::string::npos) return text;
  }
  return std::nullopt;
}

ProcessorInfo GetProcessorInfo() {
  ProcessorInfo info;
  struct utsname names {};
  // Must run before FillProcessorIdentity, which is handed the architecture set here.
  if (uname(&names) == 0) FillArchitecture(names.machine, info);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  info.numberOfProcessors = online > 0 ? static_cast<uint32_t>(online) : 1;
  std::ifstream in("/proc/cpuinfo");
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    FillProcessorIdentity(text.str(), info.architecture, info);
  }
  return info;
}

std::string SystemDriveRoot() { return "/"; }

std::string WorkDriveRoot() { return TempFolder(); }

std::optional<DiskSpace> GetDiskSpace(const std::string& root) {
  struct statvfs fs {};
  if (statvfs(root.c_str(), &fs) != 0) return std::nullopt;
  // f_blocks and f_bavail count units of f_frsize; f_bsize serves only when that is 0. With
  // 4096-byte units, 1000 available blocks are 4,096,000 bytes.
  const uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  return DiskSpace{static_cast<uint64_t>(fs.f_bavail) * unit, static_cast<uint64_t>(fs.f_blocks) * unit};
}

}  // namespace platform
