#include "install/zip_engine.h"

#include <exception>
#include <unordered_set>

#include "base/paths.h"
#include "base/result_codes.h"
#include "bridge/worker_thread.h"
#include "diagnostics/logger.h"
#include "install/entry_names.h"
#include "platform/system.h"
#include "platform/zip_reader.h"

namespace {

constexpr char kCategory[] = "Engine.Zip";
constexpr char kUnreadableMessage[] = "Error reading file, can not extract installation";
constexpr char kCancellingMessage[] = "Cancelling, please wait...";
constexpr char kNotPreparedMessage[] = "Files not prepared";
constexpr uint32_t kDefaultFileMode = 0644;

uint32_t FileModeOf(const platform::ZipEntryStat& stat) {
  // A link entry becomes a plain file holding the link text; its bits say nothing about that.
  if (!stat.unixMode || stat.isSymbolicLink || (*stat.unixMode & 0777) == 0) return kDefaultFileMode;
  return *stat.unixMode & 0777;
}

}  // namespace

// Makes the destination folder (private) and the folders below it, one level at a time, so
// that no level can be a symbolic link. Everything below is named relative to the destination
// held open, not by its path, which the clean-up may remove while the run goes on.
class FolderMaker {
 public:
  explicit FolderMaker(std::string destination) : path_(std::move(destination)) {}

  bool MakeFolder(const std::string& relative) {
    if (!destination_.IsOpen()) {
      if (!platform::MakePrivateFolder(path_) || !destination_.Open(path_)) return false;
    }
    if (relative.empty() || made_.count(relative)) return true;
    size_t end = 0;
    while (end < relative.size()) {
      end = relative.find('/', end + 1);
      if (end == std::string::npos) end = relative.size();
      std::string level = relative.substr(0, end);
      if (made_.count(level)) continue;
      if (!platform::MakeFolderLevel(destination_, level)) return false;
      made_.insert(std::move(level));
    }
    return true;
  }

  // Open once MakeFolder has succeeded.
  const platform::OutputFolder& Destination() const { return destination_; }

 private:
  std::string path_;
  platform::OutputFolder destination_;
  // Folders this run has made or found; no entry can turn one into anything else, since a
  // file is never opened over a folder and links are never made.
  std::unordered_set<std::string> made_;
};

bool ZipEngine::Start(const std::string& source, const std::string& destination, const std::string& callbackId) {
  if (running.exchange(true)) return false;
  sourcePath = source;
  destinationPath = destination;
  cancelRequested.store(false);
  record = ActionResult{};
  record.cbid = callbackId;
  record.jsp = "onUnZipProgress";

  std::shared_ptr<ZipEngine> self = shared_from_this();
  const bool started = StartDetachedWorker([self] {
    try {
      self->Extract();
    } catch (const std::exception&) {
      // Out of memory or the like: the page still gets its one completion.
      self->record.result = kResultEntryFailed;
      self->record.message = kNotPreparedMessage;
      self->Finish();
    }
    self->running.store(false);
  });
  if (!started) {
    record.result = kResultEntryFailed;
    record.message = kNotPreparedMessage;
    if (onComplete) onComplete(record);
    running.store(false);
  }
  return started;
}

void ZipEngine::Extract() {
  std::unique_ptr<platform::ZipReader> reader = platform::ZipReader::Open(sourcePath);
  if (!reader) {
    record.message = kUnreadableMessage;
    record.result = kResultUnreadable;
    Finish();
    return;
  }

  const uint64_t count = reader->EntryCount();
  uint64_t total = 0;
  platform::ZipEntryStat stat;
  for (uint64_t i = 0; i < count; ++i) {
    if (reader->Stat(i, stat) && !stat.isFolder) total += stat.uncompressedSize;
  }
  record.todo = total;
  Logger::Log(LogLevel::Info, kCategory,
              "Unzip starting: src=" + sourcePath + ", dest=" + destinationPath + ", files=" + std::to_string(count));
  Logger::Log(LogLevel::Debug, kCategory, std::string("Deflated entries inflate with ") + platform::ZipInflaterName());

  uint64_t written = 0;
  bool failed = false;
  FolderMaker folders(destinationPath);
  for (uint64_t i = 0; i < count; ++i) {
    if (!reader->Stat(i, stat)) continue;
    if (!ExtractEntry(*reader, i, stat, folders, written, total)) {
      FailEntry(stat.name);
      failed = true;
    }
  }
  reader.reset();

  if (failed) {
    record.message = kNotPreparedMessage;
  } else {
    record.result = 0;
  }
  Logger::Log(LogLevel::Info, kCategory, "Unzip completed: dest=" + destinationPath);
  Finish();
}

bool ZipEngine::ExtractEntry(platform::ZipReader& reader, uint64_t index, const platform::ZipEntryStat& stat,
                             FolderMaker& folders, uint64_t& written, uint64_t total) {
  const std::optional<std::string> relative = RelativeEntryPath(stat.name);
  if (!relative) return false;
  if (stat.isFolder) return folders.MakeFolder(*relative);
  if (relative->empty() || !folders.MakeFolder(ParentFolder(*relative))) return false;

  const std::string outputPath = destinationPath + "/" + *relative;
  ZipWriteContext context{{}, stat.name, written, total, *this};
  if (!context.file.Open(folders.Destination(), *relative)) {
    Logger::Log(LogLevel::Error, kCategory, "Failed to open for write: " + outputPath);
    return false;
  }
  uint64_t offset = 0;
  const platform::ZipExtractStatus status = reader.Extract(index, [&](const void* data, size_t length) {
    const size_t accepted = OnWrite(context, offset, data, length);
    offset += accepted;
    return accepted;
  });
  bool ok = status == platform::ZipExtractStatus::kOk;
  ok = context.file.SetMode(FileModeOf(stat)) && ok;
  ok = context.file.Close() && ok;
  return ok;
}

void ZipEngine::FailEntry(const std::string& entryName) {
  if (cancelRequested.load()) {
    record.result = kResultCancelled;
    record.message = kCancellingMessage;
  } else {
    cancelRequested.store(true);
    record.result = kResultEntryFailed;
    record.message = "Failed to create " + entryName;
    Logger::Log(LogLevel::Error, kCategory, record.message);
  }
  if (onProgress) onProgress(record);
}

size_t ZipEngine::OnWrite(ZipWriteContext& context, uint64_t, const void* data, size_t length) {
  if (cancelRequested.load()) return 0;
  if (!context.file.Write(data, length)) return 0;
  context.written += length;
  if (onProgress && context.total != 0) {
    const uint64_t last = record.done;
    const uint64_t gainedPercent = (context.written - last) * 100 / context.total;
    if (gainedPercent >= 1 || last == 0) {
      record.done = context.written;
      record.todo = context.total;
      record.message = context.entryName;
      onProgress(record);
    }
  }
  return length;
}

std::optional<std::string> ZipEngine::ArchiveFolder() const {
  for (const std::string& folder : archiveFolders) {
    if (folder.empty() || sourcePath.size() <= folder.size() + 1 ||
        sourcePath.compare(0, folder.size(), folder) != 0 || sourcePath[folder.size()] != '/') {
      continue;
    }
    // Only a plain path below the folder: no empty, "." or ".." component can lead elsewhere.
    bool plain = true;
    size_t start = folder.size() + 1;
    while (start <= sourcePath.size()) {
      size_t end = sourcePath.find('/', start);
      if (end == std::string::npos) end = sourcePath.size();
      const std::string component = sourcePath.substr(start, end - start);
      if (component.empty() || component == "." || component == ".." ||
          component.find('\\') != std::string::npos) {
        plain = false;
        break;
      }
      start = end + 1;
    }
    if (plain) return folder;
  }
  return std::nullopt;
}

void ZipEngine::Finish() {
  const std::optional<std::string> folder = removeArchiveWhenDone.load() ? ArchiveFolder() : std::nullopt;
  // Through the folder held open: the clean-up may have removed it, and its path may now be a
  // link to somewhere else.
  platform::OutputFolder archiveFolder;
  if (folder && archiveFolder.Open(*folder) &&
      !platform::DeletePlainFileBelow(archiveFolder, sourcePath.substr(folder->size() + 1))) {
    Logger::Log(LogLevel::Warn, kCategory, "Could not delete archive: " + sourcePath);
  }
  if (onComplete) {
    if (record.result == 0) record.message = destinationPath;
    onComplete(record);
  }
}
