// Reading the processor's identity out of the text of /proc/cpuinfo.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system_info.h"

namespace platform {

// The first processor's fields; x86 takes family, model and stepping, ARM its architecture
// version, variant and revision. Missing fields stay 0.
void FillProcessorIdentity(const std::string& cpuInfoText, uint16_t architecture, ProcessorInfo& info);

// The architecture and processor type codes of a machine name as uname reports it.
void FillArchitecture(const std::string& machine, ProcessorInfo& info);

}  // namespace platform
