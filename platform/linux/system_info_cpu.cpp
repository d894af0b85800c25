/*
 * Fills a ProcessorInfo from two texts: a machine name gives the architecture and processor type
 * codes, and the cpuinfo text gives level and revision. The architecture code also selects which
 * cpuinfo keys are read, so it has to be known before the identity is filled. Nothing here opens a
 * file or keeps state; the results depend on the arguments alone.
 */
#include "platform/linux/system_info_cpu.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "base/text.h"

namespace platform {

namespace {

// "key : value" lines of the first processor block, keys without their padding.
std::map<std::string, std::string> FirstBlock(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      // A blank line ends the block only after a field has been stored, so leading blank lines are
      // skipped. Other lines without a colon are skipped too.
      if (line.find_first_not_of(" \t\r") == std::string::npos && !fields.empty()) break;
      continue;
    }
    // emplace keeps the first value when a key repeats within the block.
    fields.emplace(TrimAsciiSpace(std::string_view(line).substr(0, colon)),
                   TrimAsciiSpace(std::string_view(line).substr(colon + 1)));
  }
  return fields;
}

uint32_t Number(const std::map<std::string, std::string>& fields, const char* key) {
  const auto it = fields.find(key);
  if (it == fields.end() || it->second.empty()) return 0;
  char* end = nullptr;
  // Base 0 reads "0x" as hexadecimal and "8" as decimal. Text after the digits is ignored, and a
  // value with no leading number gives 0.
  const unsigned long value = std::strtoul(it->second.c_str(), &end, 0);  // ARM uses 0x.. values
  return end == it->second.c_str() ? 0 : static_cast<uint32_t>(value);
}

uint16_t Low16(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

}  // namespace

void FillProcessorIdentity(const std::string& cpuInfoText, uint16_t architecture, ProcessorInfo& info) {
  const auto fields = FirstBlock(cpuInfoText);
  if (architecture == kArchitectureArm64 || architecture == kArchitectureArm) {
    info.level = Low16(Number(fields, "CPU architecture"));
    info.revision = Low16((Number(fields, "CPU variant") & 0xFF) << 8 | (Number(fields, "CPU revision") & 0xFF));
    return;
  }
  info.level = Low16(Number(fields, "cpu family"));
  // Model in the high byte, stepping in the low one: model 158 (0x9E) and stepping 10 (0x0A) give
  // 0x9E0A. Each part is masked to 8 bits so that neither spills into the other.
  info.revision = Low16((Number(fields, "model") & 0xFF) << 8 | (Number(fields, "stepping") & 0xFF));
}

void FillArchitecture(const std::string& machine, ProcessorInfo& info) {
  if (machine == "x86_64") {
    info.architecture = kArchitectureAmd64;
    info.processorType = kProcessorAmdX8664;
  } else if (machine == "aarch64" || machine == "arm64") {
    info.architecture = kArchitectureArm64;
    info.processorType = 0;  // Windows names no processor type for ARM64
  } else if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) {
    info.architecture = kArchitectureIntel;
    info.processorType = kProcessorIntelPentium;
  } else if (machine.rfind("arm", 0) == 0) {
    // "arm64" also begins with "arm", so its exact test has to come earlier in the chain.
    info.architecture = kArchitectureArm;
    info.processorType = 0;
  } else {
    info.architecture = kArchitectureUnknown;
    info.processorType = 0;
  }
}

}  // namespace platform
