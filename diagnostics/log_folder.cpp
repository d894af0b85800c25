#include "diagnostics/log_folder.h"

#include "branding.h"
#include "platform/system.h"

namespace {

std::optional<std::string> AbsoluteSetting(const LogEnvironment& environment, const char* name) {
  auto value = environment(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  while (value->size() > 1 && value->back() == '/') value->pop_back();
  return value;
}

std::string Joined(const std::string& base, const std::string& rest) {
  return (base == "/" ? std::string() : base) + rest;
}

// "/<maker>/logs": the maker in small letters, as Linux folders of this kind are named.
std::string LogsUnderState() { return std::string("/") + branding::kLogMakerLower + "/logs"; }

}  // namespace

std::string DefaultLogFolder(const LogEnvironment& environment, const std::string& accountHome) {
#ifdef _WIN32
  // The user's own temporary folder, where Windows programs of this kind keep their logs.
  (void)environment;
  (void)accountHome;
  return platform::TempFolder() + "/" + branding::kLogMaker + "/Logs";
#endif
  if (const auto state = AbsoluteSetting(environment, "XDG_STATE_HOME")) return Joined(*state, LogsUnderState());
  std::string home = AbsoluteSetting(environment, "HOME").value_or(accountHome);
  if (home.empty() || home.front() != '/') return {};
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return Joined(home, "/.local/state" + LogsUnderState());
}
