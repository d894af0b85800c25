#include <algorithm>
#include <memory>

#include "bridge/actions.h"
#include "bridge/emitters.h"
#include "bridge/setup_web_view.h"
#include "diagnostics/logger.h"
#include "install/zip_engine.h"
#include "platform/system.h"

namespace {

// Extraction folders this process chose (UI thread only). Every other work folder in the
// host's list is a download folder, the only place an archive may be deleted from.
std::vector<std::string>& ExtractionFolders() {
  static std::vector<std::string> folders;
  return folders;
}

std::vector<std::string> DownloadFolders(const SetupWebView& host) {
  const std::vector<std::string>& extraction = ExtractionFolders();
  std::vector<std::string> folders;
  for (const std::string& path : host.workPaths) {
    if (std::find(extraction.begin(), extraction.end(), path) == extraction.end()) folders.push_back(path);
  }
  return folders;
}

}  // namespace

void DoUnZip(SetupWebView& host, Json request) {
  try {
    const auto download = request.find("download");
    if (download == request.end() || !download->is_object()) return;
    const std::string archivePath = StringMember(*download, "des");
    const std::string callbackId = StringMember(request, "callbackId");

    const std::string destination = platform::TempFolder() + "/" + platform::NewGuidText();
    host.workPaths.push_back(destination);
    ExtractionFolders().push_back(destination);

    if (host.unzipEngine) host.unzipEngine->cancelRequested.store(true);
    auto engine = std::make_shared<ZipEngine>();
    engine->onProgress = SendActionProgress;
    engine->onComplete = SendActionComplete;
    engine->archiveFolders = DownloadFolders(host);
    host.unzipEngine = engine;

    Logger::Log(LogLevel::Info, "unzip", "Unzip requested file=" + archivePath);
    engine->Start(archivePath, destination, callbackId);
  } catch (const std::exception&) {
    // A malformed request is ignored, as the dispatcher ignores unknown actions.
  }
}
