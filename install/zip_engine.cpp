#include "install/zip_engine.h"

#include <exception>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "base/paths.h"
#include "base/result_codes.h"
#include "bridge/worker_thread.h"
#include "diagnostics/logger.h"
#include "install/entry_names.h"
#include "platform/output_file.h"
#include "platform/system.h"
#include "platform/zip_reader.h"

namespace {

constexpr char kCategory[] = "Engine.Zip";
constexpr char kUnreadableMessage[] = "Error reading file, can not extract installation";
constexpr char kCancellingMessage[] = "Cancelling, please wait...";
constexpr char kNotPreparedMessage[] = "Files not prepared";
constexpr uint32_t kDefaultFileMode = 0644;

std::string LeafOf(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// The folder the destination will be made in, whose file system must hold the files.
std::string FolderOfDestination(const std::string& destination) {
  const size_t slash = destination.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : destination.substr(0, slash);
}

constexpr auto kHoldLimit = std::chrono::seconds(30);

uint32_t FileModeOf(const platform::ZipEntryStat& stat) {
  // A link entry becomes a plain file holding the link text; its bits say nothing about that.
  if (!stat.unixMode || stat.isSymbolicLink || (*stat.unixMode & 0777) == 0) return kDefaultFileMode;
  return *stat.unixMode & 0777;
}

}  // namespace

// Makes the destination folder (private) and the folders below it, and opens the folder each
// file goes into. Every level below the destination is opened without following a link, by its
// name relative to the destination held open: neither a level swapped for a link during the
// run nor the destination's path being removed and taken can send an entry elsewhere.
class FolderMaker {
 public:
  explicit FolderMaker(std::string destination) : path_(std::move(destination)) {}

  // The open folder at relative ("" for the destination), its missing levels made; null when
  // that fails, with the system's error code in LastError.
  const platform::OutputFolder* Folder(const std::string& relative) {
    if (!destination_.IsOpen()) {
      if (!platform::MakePrivateFolder(path_)) return Fail(platform::LastSystemError());
      if (!destination_.Open(path_)) return Fail(destination_.LastError());
    }
    if (relative.empty()) return &destination_;
    if (const auto open = open_.find(relative); open != open_.end()) return &open->second;
    if (open_.size() >= kOpenFolders) open_.clear();

    // The levels this run already made or found need no call; the first unknown one and all
    // below it are made one at a time from the deepest known level.
    uint32_t id = kDestinationId;
    size_t knownEnd = 0;
    size_t start = 0;
    while (start < relative.size()) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      const auto found = known_.find(Level{id, relative.substr(start, end - start)});
      if (found == known_.end()) break;
      id = found->second;
      knownEnd = end;
      start = end + 1;
    }
    platform::OutputFolder walked;
    if (knownEnd > 0 && !walked.OpenBelow(destination_, relative.substr(0, knownEnd))) {
      return Fail(walked.LastError());
    }
    while (start < relative.size()) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      std::string name = relative.substr(start, end - start);
      platform::OutputFolder next;
      if (!next.MakeIn(walked.IsOpen() ? walked : destination_, name)) return Fail(next.LastError());
      const uint32_t nextId = static_cast<uint32_t>(known_.size()) + 1;
      known_.emplace(Level{id, std::move(name)}, nextId);
      id = nextId;
      walked = std::move(next);
      start = end + 1;
    }
    return &open_.emplace(relative, std::move(walked)).first->second;
  }

  int LastError() const { return error_; }

 private:
  static constexpr uint32_t kDestinationId = 0;
  static constexpr size_t kOpenFolders = 64;

  // A known folder is its parent's number and its own name, so the memory grows with the
  // number of folders and the length of their own names, never with their depth.
  struct Level {
    uint32_t parent;
    std::string name;
    bool operator==(const Level& other) const { return parent == other.parent && name == other.name; }
  };
  struct LevelHash {
    size_t operator()(const Level& level) const {
      return std::hash<std::string>()(level.name) ^ (static_cast<size_t>(level.parent) * 0x9E3779B97F4A7C15ull);
    }
  };

  const platform::OutputFolder* Fail(int error) {
    error_ = error;
    return nullptr;
  }

  std::string path_;
  platform::OutputFolder destination_;
  // The folders of the latest entries, held open: entries of a few folders usually come mixed.
  // Each is the folder the run made, wherever it has been moved since.
  std::unordered_map<std::string, platform::OutputFolder> open_;
  std::unordered_map<Level, uint32_t, LevelHash> known_;
  int error_ = 0;
};

bool ZipEngine::Start(const std::string& source, const std::string& destination, const std::string& callbackId) {
  if (running.exchange(true)) return false;
  sourcePath = source;
  destinationPath = destination;
  cancelRequested.store(false);
  record = ActionResult{};
  record.cbid = callbackId;
  record.jsp = "onUnZipProgress";
  diskFull_ = false;
  holdAfterFirstReport_ = platform::GetEnv("VRH_TEST_UNZIP_HOLD").value_or("") == "1";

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
    self->Stopped();
  });
  if (!started) {
    record.result = kResultEntryFailed;
    record.message = kNotPreparedMessage;
    if (onComplete) onComplete(record);
    Stopped();
  }
  return started;
}

void ZipEngine::Stopped() {
  predecessor.reset();
  running.store(false);
  running.notify_all();
}

void ZipEngine::WaitUntilStopped() const { running.wait(true); }

void ZipEngine::Extract() {
  if (predecessor) predecessor->WaitUntilStopped();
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
  if (!CheckFreeSpace(total)) {
    reader.reset();
    Finish();
    return;
  }

  uint64_t written = 0;
  bool failed = false;
  FolderMaker folders(destinationPath);
  for (uint64_t i = 0; i < count; ++i) {
    if (!reader->Stat(i, stat)) continue;
    if (cancelRequested.load()) {
      // Stopped: nothing more is made, so a clean-up after the run finds all there is. Entries
      // with data still report that they were refused.
      if (!stat.isFolder && stat.uncompressedSize > 0) {
        FailEntry(stat.name, 0);
      } else if (record.result == 0) {
        record.result = kResultCancelled;
      }
      failed = true;
      continue;
    }
    int error = 0;
    if (!ExtractEntry(*reader, i, stat, folders, written, total, error)) {
      FailEntry(stat.name, error);
      failed = true;
    }
  }
  reader.reset();

  if (failed) {
    record.message = kNotPreparedMessage;
    // The page tells a full disk apart; whatever the later entries said, that was the cause.
    if (diskFull_) record.result = kResultDiskFull;
  } else {
    record.result = 0;
  }
  Logger::Log(LogLevel::Info, kCategory, "Unzip completed: dest=" + destinationPath);
  Finish();
}

bool ZipEngine::CheckFreeSpace(uint64_t total) {
  uint64_t available = 0;
  if (!platform::AvailableBytes(FolderOfDestination(destinationPath), available) || total <= available) return true;
  constexpr uint64_t kMiB = 1024 * 1024;
  record.result = kResultDiskFull;
  record.message = "Not enough disk space: " + std::to_string((total + kMiB - 1) / kMiB) + " MiB needed, " +
                   std::to_string(available / kMiB) + " MiB free";
  Logger::Log(LogLevel::Error, kCategory, record.message + " (" + std::to_string(total) + " bytes needed, " +
                                              std::to_string(available) + " bytes free)");
  return false;
}

bool ZipEngine::ExtractEntry(platform::ZipReader& reader, uint64_t index, const platform::ZipEntryStat& stat,
                             FolderMaker& folders, uint64_t& written, uint64_t total, int& error) {
  if (stat.nameUnreadable) return false;
  const std::optional<std::string> relative = RelativeEntryPath(stat.name);
  if (!relative) return false;
  if (stat.isFolder) {
    if (folders.Folder(*relative)) return true;
    error = folders.LastError();
    return false;
  }
  if (relative->empty()) return false;
  const platform::OutputFolder* folder = folders.Folder(ParentFolder(*relative));
  if (!folder) {
    error = folders.LastError();
    return false;
  }

  ZipWriteContext context{{}, stat.name, written, total, *this};
  if (!context.file.Open(*folder, LeafOf(*relative))) {
    error = context.file.LastError();
    Logger::Log(LogLevel::Error, kCategory, "Failed to open for write: " + destinationPath + "/" + *relative);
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
  if (!ok) error = context.file.LastError();
  return ok;
}

void ZipEngine::FailEntry(const std::string& entryName, int error) {
  if (cancelRequested.load()) {
    record.result = kResultCancelled;
    record.message = kCancellingMessage;
  } else {
    cancelRequested.store(true);
    diskFull_ = platform::IsDiskFullError(error);
    record.result = diskFull_ ? kResultDiskFull : kResultEntryFailed;
    record.message = "Failed to create " + entryName;
    Logger::Log(LogLevel::Error, kCategory,
                error == 0 ? record.message : record.message + " (" + platform::ErrorText(error) + ")");
  }
  if (onProgress) onProgress(record);
}

size_t ZipEngine::OnWrite(ZipWriteContext& context, uint64_t, const void* data, size_t length) {
  if (cancelRequested.load()) return 0;
  if (!context.file.Write(data, length)) return 0;
  const bool firstReport = record.done == 0;
  context.written += length;
  if (onProgress && context.total != 0) {
    const uint64_t last = record.done;
    const uint64_t gainedPercent = (context.written - last) * 100 / context.total;
    if (gainedPercent >= 1 || last == 0) {
      record.done = context.written;
      record.todo = context.total;
      record.message = context.entryName;
      onProgress(record);
      if (firstReport && holdAfterFirstReport_ && context.written < context.total) HoldForStop();
    }
  }
  return length;
}

void ZipEngine::HoldForStop() {
  const auto until = std::chrono::steady_clock::now() + kHoldLimit;
  while (!cancelRequested.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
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
