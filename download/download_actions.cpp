// doDataExchange (the page's one-slot settings store) and doDownload.
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/result_codes.h"
#include "bridge/emitters.h"
#include "diagnostics/logger.h"
#include "download/archive_name.h"
#include "download/download_actions.h"
#include "download/download_engine.h"
#include "download/integrity_check.h"
#include "download/url_for_log.h"
#include "platform/proxy_credentials.h"
#include "platform/system.h"

namespace {

// Every download engine started, while it lives: the close's clean-up waits for all of them,
// the replaced ones too, so none makes or writes its folder after the folders are gone.
std::mutex& StartedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::weak_ptr<DownloadEngine>>& StartedEngines() {
  static auto* engines = new std::vector<std::weak_ptr<DownloadEngine>>();  // workers may outlive main
  return *engines;
}

void RememberStarted(const std::shared_ptr<DownloadEngine>& engine) {
  std::lock_guard lock(StartedMutex());
  std::erase_if(StartedEngines(), [](const std::weak_ptr<DownloadEngine>& started) { return started.expired(); });
  StartedEngines().push_back(engine);
}

// A download request refused before any engine exists still gets its one completion.
void RefuseDownload(const PageEmitters& emit, const std::string& callbackId, const std::string& message) {
  Logger::Log(LogLevel::Warn, "download", "Download refused: " + message);
  ActionResult record;
  record.name = "UtlDwldFile";
  record.cbid = callbackId;
  record.jsp = "onDownloadProgress";
  record.result = kResultInvalidParameter;
  record.message = message;
  emit.Complete(record);
}

// "connections": how many connections the direct transfer may use for a large file; 4 when
// absent.
bool ReadConnections(const Json& config, uint32_t& connections, std::string& problem) {
  connections = kDefaultDownloadConnections;
  const auto it = config.find("connections");
  if (it == config.end() || it->is_null()) return true;
  // The type test has to come first, as the range is read from an integer. 0, 4.0 and "4" are all
  // refused; an explicit null counts as absent.
  if (!it->is_number_integer() || it->get<int64_t>() < 1 || it->get<int64_t>() > kMaxDownloadConnections) {
    problem = "The connections of the download must be a whole number from 1 to " +
              std::to_string(kMaxDownloadConnections);
    return false;
  }
  connections = static_cast<uint32_t>(it->get<int64_t>());
  return true;
}

// "proxy": "none" (also when absent), "system" or "http://host:port" (no credentials).
bool ReadProxy(const Json& config, platform::ProxySetting& proxy, std::string& problem) {
  proxy = platform::ProxySetting{};
  const auto it = config.find("proxy");
  if (it == config.end() || it->is_null()) return true;
  if (!it->is_string()) {
    problem = "The proxy setting must be a text";
    return false;
  }
  return platform::ParseProxySetting(it->get<std::string>(), proxy, problem);
}

// A named proxy's credentials from the user's own store; the log says where they came from
// (or why a store was passed over), never what they are.
void TakeProxyCredentials(platform::ProxySetting& proxy) {
  if (proxy.mode != platform::HttpProxy::kExplicit) return;
  platform::ProxyCredentialLookup lookup = platform::LookUpProxyCredentials(proxy);
  const bool refused = lookup.status == platform::ProxyCredentialStatus::kRefused;
  if (!lookup.note.empty()) Logger::Log(refused ? LogLevel::Warn : LogLevel::Info, "download", lookup.note);
  if (lookup.status != platform::ProxyCredentialStatus::kFound) return;
  proxy.user = std::move(lookup.user);
  proxy.password = std::move(lookup.password);
}

}  // namespace

void WaitForDownloadsToStop() {
  constexpr auto kPoll = std::chrono::milliseconds(10);
  std::vector<std::shared_ptr<DownloadEngine>> engines;
  {
    std::lock_guard lock(StartedMutex());
    for (const auto& started : StartedEngines()) {
      if (auto engine = started.lock()) engines.push_back(std::move(engine));
    }
  }
  for (const auto& engine : engines) {
    while (engine->running.load()) std::this_thread::sleep_for(kPoll);
  }
}

void DoDataExchange(const DownloadHost& host, Json request) {
  if (!host.webView || !request.is_object()) return;
  ActionResult record;
  try {
    record.cbid = StringMember(request, "callbackId");
  } catch (const std::exception&) {
    return;  // no token to answer with
  }
  try {
    const std::string subAction = StringMember(request, "subAction");
    request["subAction"] = "";
    request["callbackId"] = "";
    if (subAction == "in") {
      host.downloadConfig = std::make_unique<Json>(std::move(request));
      record.message = ToCompactJson(*host.downloadConfig);
    } else if (subAction == "out") {
      if (host.downloadConfig) {
        record.message = ToCompactJson(*host.downloadConfig);
      } else {
        record.message = "Nothing to exchange";
        record.result = kResultNothingToExchange;
      }
    }
  } catch (const std::exception&) {
    record.message = "subAction must be a string";
    record.result = kResultInvalidParameter;
  }
  host.emit.Complete(record);
}

void DoDownload(const DownloadHost& host, Json request) {
  std::string callbackId;
  try {
    callbackId = StringMember(request, "callbackId");
  } catch (const std::exception&) {
    return;
  }
  if (host.closing.load()) {
    // After the page agreed to close, nothing new may make a folder the close would miss.
    Logger::Log(LogLevel::Info, "download", "Download not started: the window is closing");
    ActionResult record;
    record.name = "UtlDwldFile";
    record.cbid = callbackId;
    record.jsp = "onDownloadProgress";
    record.result = kResultCancelled;
    host.emit.Complete(record);
    return;
  }
  try {
    const auto configIt = request.find("fetchDownloadConfig");
    if (configIt == request.end() || !configIt->is_object()) {
      // Malformed requests without a token are dropped, as the dispatcher drops its own.
      if (!callbackId.empty()) {
        RefuseDownload(host.emit, callbackId, "The download request has no fetchDownloadConfig object");
      }
      return;
    }
    const Json& config = *configIt;
    const std::string url = StringMember(config, "url");
    const std::string archiveName = StringMember(config, "archive_name");
    Logger::Log(LogLevel::Debug, "download", "Download requested url=" + UrlForLog(url) + ", file=" + archiveName);

    std::string expectedSha256;
    std::string problem;
    if (!ReadExpectedSha256(config, expectedSha256, problem)) {
      RefuseDownload(host.emit, callbackId, problem);
      return;
    }
    uint32_t connections = 0;
    if (!ReadConnections(config, connections, problem)) {
      RefuseDownload(host.emit, callbackId, problem);
      return;
    }
    platform::ProxySetting proxy;
    if (!ReadProxy(config, proxy, problem)) {
      RefuseDownload(host.emit, callbackId, problem);
      return;
    }
    if (proxy.mode != platform::HttpProxy::kNone) {
      Logger::Log(LogLevel::Info, "download", "Download through proxy " + platform::ProxyForLog(proxy));
    }
    TakeProxyCredentials(proxy);
    const std::string fileName = ArchiveFileName(archiveName);
    if (fileName.empty()) {
      RefuseDownload(host.emit, callbackId, "The archive name \"" + archiveName + "\" names no file");
      return;
    }

    const std::string workFolder = platform::TempFolder() + "/" + platform::NewGuidText();
    host.workPaths.push_back(workFolder);
    host.downloadFolders.push_back(workFolder);
    const std::string destination = workFolder + "/" + fileName;

    if (host.downloadEngine) host.downloadEngine->cancelRequested.exchange(true);
    auto engine = std::make_shared<DownloadEngine>();
    engine->onProgress = [emit = host.emit](const ActionResult& record) { emit.Progress(record); };
    engine->onComplete = [emit = host.emit](const ActionResult& record) { emit.Complete(record); };
    engine->workers = host.workers;
    engine->expectedSha256 = expectedSha256;
    engine->connections = connections;
    engine->proxy = proxy;
    host.downloadEngine = engine;
    RememberStarted(engine);
    engine->Start(url, destination, callbackId);
  } catch (const std::exception& error) {
    if (!callbackId.empty()) {
      RefuseDownload(host.emit, callbackId, std::string("Invalid download request: ") + error.what());
    }
  }
}
