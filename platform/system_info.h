// What the machine tells about itself: its installation identifier, processor, system drive
// and disk space. Processor fields carry the meanings the page knows from Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Windows architecture codes (wProcessorArchitecture).
inline constexpr uint16_t kArchitectureIntel = 0;
inline constexpr uint16_t kArchitectureArm = 5;
inline constexpr uint16_t kArchitectureAmd64 = 9;
inline constexpr uint16_t kArchitectureArm64 = 12;
inline constexpr uint16_t kArchitectureUnknown = 0xFFFF;

// Windows processor types (dwProcessorType).
inline constexpr uint32_t kProcessorIntelPentium = 586;
inline constexpr uint32_t kProcessorAmdX8664 = 8664;

struct ProcessorInfo {
  uint32_t processorType = 0;
  uint16_t architecture = kArchitectureUnknown;
  uint32_t numberOfProcessors = 0;  // logical processors
  uint16_t level = 0;               // x86: family
  uint16_t revision = 0;            // x86: model << 8 | stepping
};

struct DiskSpace {
  uint64_t availableBytes = 0;  // free space the calling user may use
  uint64_t totalBytes = 0;
};

// The installation's identifier as the system stores it (not normalised), or nothing when it
// cannot be read.
std::optional<std::string> ReadMachineIdText();

ProcessorInfo GetProcessorInfo();

// The root folder of the drive the system runs from.
std::string SystemDriveRoot();

// Where the space that downloads and extractions use is measured: on Windows the system drive;
// on Linux the temporary folder, where work folders go (often a file system of its own).
std::string WorkDriveRoot();

std::optional<DiskSpace> GetDiskSpace(const std::string& root);

}  // namespace platform
