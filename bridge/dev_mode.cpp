#include "bridge/dev_mode.h"

#include "base/text.h"
#include "platform/system.h"

namespace {

// The value must fit a 32-character buffer with its terminator.
constexpr size_t kMaxValueUnits = 31;

bool VariableIsTrue(const char* name) {
  const auto value = platform::GetEnv(name);
  if (!value) return false;
  const std::u16string wide = Utf8ToUtf16(*value);
  if (wide.empty() || wide.size() > kMaxValueUnits) return false;
  return wide[0] == u'1' || EqualsIgnoreAsciiCase(*value, "true");
}

}  // namespace

bool IsDevModeEnabled() { return VariableIsTrue("VRH_IS_DEV") || VariableIsTrue("VORNHAL_DEBUG"); }
