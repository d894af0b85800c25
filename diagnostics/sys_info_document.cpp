#include "diagnostics/sys_info_document.h"

#include "base/text.h"
#include "diagnostics/machine_id.h"
#include "platform/sha256.h"
#include "platform/system.h"

namespace {

constexpr uint64_t kMebibyte = 1048576;
// The buffer size includes the terminating zero, so the longest accepted value has 63 units.
constexpr size_t kSettingBufferUnits = 64;

}  // namespace

SysInfoSources SystemSysInfoSources() {
  return SysInfoSources{
      [] { return ReadMachineGuid(); },
      [](const std::string& guid) { return DigestHex(platform::Sha256Digest(guid)); },
      [] { return platform::GetProcessorInfo(); },
      [] { return platform::WorkDriveRoot(); },
      [](const std::string& root) { return platform::GetDiskSpace(root); },
      [](const std::string& name) { return platform::GetEnv(name); },
  };
}

// 1572864 bytes is one and a half MiB and gives "1"; anything below 1048576 gives "0".
std::string MebibyteText(uint64_t bytes) { return std::to_string(bytes / kMebibyte); }

std::optional<std::string> ShortSetting(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  // The length is counted in UTF-16 units, not bytes: 40 letters of two bytes each take 80 bytes
  // but only 40 units, and are kept. A value that is too long is refused, not shortened.
  const size_t units = Utf8ToUtf16(*value).size();
  if (units == 0 || units >= kSettingBufferUnits) return std::nullopt;
  return value;
}

Json BuildSysInfoDocument(const std::string& uiFolder, const SysInfoSources& sources) {
  Json document = Json::object();
  const std::string guid = sources.machineGuid();
  document["machineId"] = sources.digestHex(guid);
  document["machineIdRaw"] = sources.machineGuid();

  const platform::ProcessorInfo processor = sources.processor();
  document["ProcessorType"] = processor.processorType;
  document["ProcessorArchitecture"] = processor.architecture;
  document["NumberOfProcessors"] = processor.numberOfProcessors;
  document["ProcessorLevel"] = processor.level;
  document["ProcessorRevision"] = processor.revision;

  document["localFolder"] = uiFolder;

  const std::string root = sources.systemRoot();
  // Without disk figures the whole DriveSpace member is left out. When present, its amounts are
  // texts, not JSON numbers.
  if (const auto space = sources.diskSpace(root)) {
    document["DriveSpace"] = Json{{"Drive", root},
                                  {"AvaliableMB", MebibyteText(space->availableBytes)},
                                  {"TotalMB", MebibyteText(space->totalBytes)}};
  }

  // An unset, empty or overlong value gives "0" here, while the log level below is left out in the
  // same cases.
  document["VRH_IS_DEV"] = ShortSetting(sources.environment("VRH_IS_DEV")).value_or("0");
  if (const auto level = ShortSetting(sources.environment("VRH_LOG_LEVEL"))) document["VRH_LOG_LEVEL"] = *level;
  document["isDebugBuild"] = 0;
  return document;
}
