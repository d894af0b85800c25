// One download: its record, its two flags and its worker. The worker holds a shared_ptr to
// the engine, so an engine replaced by a later download lives until its worker has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/action_result.h"
#include "bridge/emitters.h"
#include "bridge/worker_thread.h"
#include "download/busy_hosts.h"
#include "download/ranged_download.h"
#include "platform/http_client.h"
#include "platform/transfer_service.h"
#include "platform/writable_file.h"

// What the engine reaches outside itself; tests replace these with scripted fakes.
struct DownloadDependencies {
  std::function<std::unique_ptr<platform::HttpSession>(const std::string& userAgent,
                                                       const platform::ProxySetting& proxy, ErrorValue& error)>
      openHttpSession;
  std::function<std::unique_ptr<platform::WritableFile>(const std::string& path, ErrorValue& error)> createFile;
  // The background transfer service, or the failure.
  std::function<ErrorValue(std::unique_ptr<platform::TransferService>& service)> createTransferService;
  // A wait of the given milliseconds (the retry pauses) that ends early once cancel is set.
  std::function<void(uint32_t ms, const std::atomic<bool>& cancel)> sleep;
  // The hosts that answered "too busy" in this run (shared by every download; may be null).
  std::shared_ptr<BusyHosts> busyHosts;
  // The folder where unfinished direct downloads wait to be resumed (empty or unset: none).
  std::function<std::string()> downloadCacheFolder;
};

// The real layers. In builds with test hooks (VRH_TEST_HOOKS) VRH_TEST_RETRY_PAUSE_PERCENT (0 to
// 100) shortens every retry pause to that share, so tests against dead servers need not wait out
// the whole schedule.
DownloadDependencies DefaultDownloadDependencies();

// The user's download cache (platform/download_cache.h); in builds with test hooks
// VRH_TEST_DOWNLOAD_CACHE names another folder. Empty when there is none.
std::string DownloadCacheFolderOfRun();

class DownloadEngine : public std::enable_shared_from_this<DownloadEngine> {
 public:
  explicit DownloadEngine(DownloadDependencies dependencies = DefaultDownloadDependencies());

  // UI thread. Starts the worker; false (and no report) when one already runs. The engine must
  // be owned by a shared_ptr.
  bool Start(const std::string& downloadUrl, const std::string& destination, const std::string& callbackId);
  // Worker: the whole run, ending with exactly one completion report.
  void Run();
  // Worker: clears running and sends the completion report (with the completion document
  // when result is 0).
  void Finish();
  // Worker: the background transfer for every URL that is not pre-signed (bits_job.cpp).
  void RunBitsJob(std::chrono::steady_clock::time_point t0);
  // Worker: the direct HTTP transfer; 0 or the result code of the error that stopped it.
  uint32_t HttpDownload();

  // Who may touch what: the fields below up to proxy are set on the UI thread before
  // Start and belong to the worker from Start until running is false again (no lock: Start
  // refuses while a worker runs, so the two never overlap). The connections of a download in
  // parts never touch them: they see a RangedSetup and report through the worker's sink.
  ActionResult record;
  ResultSink onProgress;
  ResultSink onComplete;
  // Where Start runs the worker (the host's, so its front end can wait for them).
  Workers workers;
  std::string url;              // exactly as the page gave it (UTF-8)
  std::string destinationPath;  // work folder + "/" + archive file name
  // Lower-case SHA-256 the archive must have; empty when the page gave none.
  std::string expectedSha256;
  // Connections of the direct transfer for a large file (1: one GET, as for any file).
  uint32_t connections = kDefaultDownloadConnections;
  // The proxy both transfers go through (none: straight to the server).
  platform::ProxySetting proxy;

  // Set by doCancel and by a later doDownload (any thread); cleared by Start.
  std::atomic<bool> cancelRequested{false};
  // True from Start until the worker has finished.
  std::atomic<bool> running{false};

  DownloadDependencies dependencies;

 private:
  void RunGuarded();
  bool finished_ = false;
};

// The completion document {"des": destination, "url": url}, compact, keys in byte order.
std::string CompletionDocument(const std::string& destination, const std::string& url);
