// The document doGetSysInfo sends, built from replaceable sources so tests can script them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json_text.h"
#include "platform/system_info.h"

struct SysInfoSources {
  std::function<std::string()> machineGuid;  // normalised, empty when unreadable
  std::function<std::string(const std::string&)> digestHex;  // empty when no digest
  std::function<platform::ProcessorInfo()> processor;
  std::function<std::string()> systemRoot;
  std::function<std::optional<platform::DiskSpace>(const std::string&)> diskSpace;
  std::function<std::optional<std::string>(const std::string&)> environment;
};

// The machine's own sources and the process environment.
SysInfoSources SystemSysInfoSources();

// Whole MiB as decimal text, the remainder dropped.
std::string MebibyteText(uint64_t bytes);

// A value that fits a 64-character buffer (1 to 63 UTF-16 units), or nothing.
std::optional<std::string> ShortSetting(const std::optional<std::string>& value);

Json BuildSysInfoDocument(const std::string& uiFolder, const SysInfoSources& sources);
