#include "diagnostics/logger.h"
#include "download/download_engine.h"

// The background transfer is not part of this build yet: every URL that needs it fails
// clearly instead of reporting a download that never happened.
void DownloadEngine::RunBitsJob(std::chrono::steady_clock::time_point) {
  record.result = 50;  // ERROR_NOT_SUPPORTED
  record.message = "Background transfer is not available in this build";
  Logger::Log(LogLevel::Error, "Engine.Download", record.message);
  Finish();
}
