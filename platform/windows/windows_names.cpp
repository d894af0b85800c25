#include "platform/windows/windows_names.h"

#include <array>

#include "base/text.h"

namespace platform {

namespace {

bool IsDeviceName(std::string_view name) {
  // The device is the part before the first dot, spaces before that dot ignored.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : kDevices) {
    if (EqualsIgnoreAsciiCase(base, device)) return true;
  }
  if (base.size() == 4 &&
      (EqualsIgnoreAsciiCase(base.substr(0, 3), "COM") || EqualsIgnoreAsciiCase(base.substr(0, 3), "LPT"))) {
    return base[3] >= '1' && base[3] <= '9';
  }
  return false;
}

}  // namespace

bool IsNameWindowsHolds(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
  }
  return !IsDeviceName(name);
}

}  // namespace platform
