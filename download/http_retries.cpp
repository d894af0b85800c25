#include "download/http_retries.h"

#include <string>

#include "base/result_codes.h"
#include "diagnostics/logger.h"
#include "download/retry_schedule.h"

namespace {

constexpr char kCategory[] = "Engine.Download";

}  // namespace

uint32_t SendWithRetries(std::unique_ptr<platform::HttpRequest>& request, const RequestOpener& open,
                         const std::function<void(bool failed)>& answered, const DownloadDependencies& dependencies,
                         const std::atomic<bool>& cancel, std::chrono::steady_clock::time_point& sent) {
  for (int attempt = 0;; ++attempt) {
    sent = std::chrono::steady_clock::now();
    ErrorValue error = request->Send();
    bool receiveFailed = false;
    if (error.ok()) {
      error = request->ReceiveResponse();
      if (answered) answered(!error.ok());
      if (error.ok()) return 0;
      receiveFailed = true;
    } else if (answered) {
      answered(true);
    }
    if (cancel.load()) return kResultCancelled;
    if (attempt >= kHttpRetryLimit || !IsRetryableHttpError(error.code)) return error.code;
    const uint32_t pauseMs = HttpRetryPauseMs(attempt);
    Logger::Log(LogLevel::Debug, kCategory,
                std::string(receiveFailed ? "Receive" : "Send") + " failed with " + std::to_string(error.code) +
                    ", retrying in " + std::to_string(pauseMs) + " ms");
    dependencies.sleep(pauseMs, cancel);
    if (cancel.load()) return kResultCancelled;
    if (receiveFailed) {
      request.reset();
      request = open(error);
      if (!request) return error.code;
    }
  }
}
