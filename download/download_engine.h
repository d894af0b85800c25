// One download: its record, its two flags and its worker.
#pragma once

#include <atomic>

class DownloadEngine {
 public:
  // Set by doCancel and by a later doDownload; read by the worker.
  std::atomic<bool> cancelRequested{false};
  // True from Start until the worker has finished.
  std::atomic<bool> running{false};
};
