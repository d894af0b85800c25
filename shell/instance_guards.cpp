#include "shell/instance_guards.h"

#include "base/result_codes.h"
#include "platform/named_lock.h"

namespace {

constexpr char kProductSetupGuard[] = "vornhalSetup-aefbe7a3-20a3-40d5-87b1-d1f128cef144";
constexpr char kSingleInstanceGuard[] = "vornhalSetupESD-02c7dcb8-e644-4804-934d-5a442668112e";

}  // namespace

int RunGuarded(const std::function<int()>& run) {
  // Probed only: held by the product's setup while it runs.
  {
    const platform::NamedLock setupGuard(kProductSetupGuard);
    if (setupGuard.status() == platform::NamedLock::Status::kAlreadyExists) return kResultAlreadyRunning;
  }
  // Held for the life of the window; a guard that cannot be made is done without.
  const platform::NamedLock instanceGuard(kSingleInstanceGuard);
  if (instanceGuard.status() == platform::NamedLock::Status::kAlreadyExists) return kResultAlreadyRunning;
  return run();
}
