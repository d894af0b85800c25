#include <memory>

#include "bridge/emitters.h"
#include "diagnostics/logger.h"
#include "install/install_actions.h"
#include "install/zip_engine.h"
#include "platform/system.h"

void DoUnZip(const InstallHost& host, Json request) {
  try {
    const auto download = request.find("download");
    if (download == request.end() || !download->is_object()) return;
    const std::string archivePath = StringMember(*download, "des");
    const std::string callbackId = StringMember(request, "callbackId");
    if (host.closing.load()) {
      // After the page agreed to close, nothing new may make a folder the close would miss.
      Logger::Log(LogLevel::Info, "unzip", "Unzip not started: the window is closing");
      host.emit.Complete(StoppedExtractionRecord(callbackId));
      return;
    }

    const std::string destination = platform::TempFolder() + "/" + platform::NewGuidText();
    host.workPaths.push_back(destination);

    auto engine = std::make_shared<ZipEngine>();
    if (host.unzipEngine) {
      host.unzipEngine->cancelRequested.store(true);
      engine->predecessor = host.unzipEngine;
    }
    engine->onProgress = [emit = host.emit](const ActionResult& record) { emit.Progress(record); };
    engine->onComplete = [emit = host.emit](const ActionResult& record) { emit.Complete(record); };
    engine->workers = host.workers;
    engine->archiveFolders = host.downloadFolders;
    host.unzipEngine = engine;

    Logger::Log(LogLevel::Info, "unzip", "Unzip requested file=" + archivePath);
    engine->Start(archivePath, destination, callbackId);
  } catch (const std::exception&) {
    // A malformed request is ignored, as the dispatcher ignores unknown actions.
  }
}
