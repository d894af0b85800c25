#include "install/zip_engine.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "base/paths.h"
#include "base/result_codes.h"
#include "base/text.h"
#include "bridge/worker_thread.h"
#include "diagnostics/logger.h"
#include "install/entry_lanes.h"
#include "install/entry_names.h"
#include "install/folder_maker.h"
#include "install/html_page.h"
#include "install/write_behind.h"
#include "platform/output_file.h"
#include "platform/system.h"
#include "platform/zip_reader.h"

namespace {

constexpr char kCategory[] = "Engine.Zip";
constexpr char kUnreadableMessage[] = "Error reading file, can not extract installation";
// Said after it when the file is a web page: what a network's login page (a hotel's or an
// office's, say) hands over in place of the file until the user signs in.
constexpr char kHtmlPageNote[] = " (the file is an HTML page, not a ZIP archive)";
constexpr char kCancellingMessage[] = "Cancelling, please wait...";
constexpr char kNotPreparedMessage[] = "Files not prepared";
constexpr uint32_t kDefaultFileMode = 0644;

// The folder the destination will be made in, whose file system must hold the files.
std::string FolderOfDestination(const std::string& destination) {
  std::string folder = ParentFolder(destination);
  return folder.empty() ? "." : folder;
}

constexpr auto kHoldLimit = std::chrono::seconds(30);

uint32_t FileModeOf(const platform::ZipEntryStat& stat) {
  // A link entry becomes a plain file holding the link text; its bits say nothing about that.
  if (!stat.unixMode || stat.isSymbolicLink || (*stat.unixMode & 0777) == 0) return kDefaultFileMode;
  return *stat.unixMode & 0777;
}

// Files made in one folder by many threads wait on each other in the kernel (on 15 cores, 14
// lanes took twice as long as 4 for 100000 files of 1 KB), so small entries go to the first 4
// lanes only; entries whose inflating and writing outweigh making the file take any lane.
// A large entry is also written behind its inflating, on a thread of its own.
constexpr size_t kSmallEntryLanes = 4;
constexpr uint64_t kLargeEntry = 1024 * 1024;

// Entries on the lanes ahead of the oldest: enough for the small lanes to make files in as many
// folders at once (archives often hold 100 files or more to a folder), and the folders those
// entries hold open bounded (each new run of entries of another folder may hold one).
constexpr size_t kWindowEntries = 1024;
constexpr size_t kWindowFolders = 64;

// Paths compared as a case-insensitive file system would: two entries of one file never run
// at once.
std::string WindowKey(const std::string& relative) { return ToLowerAscii(relative); }

}  // namespace

// A file entry on its way through a lane.
struct EntryJob {
  uint64_t index = 0;
  platform::ZipEntryStat stat;
  std::string relative;
  std::string leaf;
  std::shared_ptr<const platform::OutputFolder> folder;
  // A folder entry made ahead of the entries before it: nothing for a lane, finished at once.
  bool folderEntry = false;
  // The levels of its folder this entry made (the innermost ones): removed when the run stopped
  // before the entry.
  size_t madeLevels = 0;
  platform::ZipReader* reader = nullptr;
  size_t lane = 0;           // the small lane it was queued on ...
  bool onSmallLane = false;  // ... if it was
  // Set by the lane before finished.
  bool opened = false;
  bool openFailed = false;
  bool ok = false;
  ErrorValue error;  // the file's failure, when writing it failed
  // Written by the entry's lane alone; read by the engine for reports and once finished.
  std::atomic<uint64_t> written{0};
  std::atomic<bool> finished{false};
};

ZipEngine::ZipEngine() = default;
ZipEngine::~ZipEngine() = default;

ActionResult StoppedExtractionRecord(const std::string& callbackId) {
  ActionResult record;
  record.cbid = callbackId;
  record.jsp = "onUnZipProgress";
  record.result = kResultCancelled;
  record.message = kNotPreparedMessage;
  return record;
}

bool ZipEngine::Start(const std::string& source, const std::string& destination, const std::string& callbackId) {
  if (running.exchange(true)) return false;
  sourcePath = source;
  destinationPath = destination;
  cancelRequested.store(false);
  record = ActionResult{};
  record.cbid = callbackId;
  record.jsp = "onUnZipProgress";
  diskFull_ = false;
#ifdef VRH_TEST_HOOKS
  holdAfterFirstReport_ = platform::GetEnv("VRH_TEST_UNZIP_HOLD").value_or("") == "1";
#endif

  std::shared_ptr<ZipEngine> self = shared_from_this();
  const bool started = workers.Start([self] {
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
  {
    std::lock_guard lock(stoppedMutex_);
    running.store(false);
  }
  engineStopped_.notify_all();
}

void ZipEngine::WaitUntilStopped() const {
  std::unique_lock lock(stoppedMutex_);
  engineStopped_.wait(lock, [this] { return !running.load(); });
}

void ZipEngine::Extract() {
  if (predecessor) predecessor->WaitUntilStopped();
  std::unique_ptr<platform::ZipReader> reader = platform::ZipReader::Open(sourcePath);
  if (!reader) {
    record.message = kUnreadableMessage;
    if (LooksLikeHtml(platform::ReadFileStart(sourcePath, kHtmlSniffBytes))) {
      record.message += kHtmlPageNote;
      Logger::Log(LogLevel::Warn, kCategory, "The archive is an HTML page; a network login page may be in the way");
    }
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

  total_ = total;
  throttle_.emplace(progressRules);
  ExtractEntries(*reader, count);
  reader.reset();
  SendOwedReport();

  if (failed_) {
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

void ZipEngine::ExtractEntries(platform::ZipReader& reader, uint64_t count) {
  window_.clear();
  windowPaths_.clear();
  windowFolders_.clear();
  foldersMadeAhead_.clear();
  failed_ = false;
  stopTaken_ = false;
  doneBefore_ = 0;
  oldest_.store(UINT64_MAX);
  firstLaneFailure_.store(UINT64_MAX);
  {
    FolderMaker folders(destinationPath);
    EntryLanes lanes(reader.Lanes(), kSmallEntryLanes);
    laneLoad_.assign(lanes.SmallLanes(), 0);
    platform::ZipEntryStat stat;
    for (uint64_t i = 0; i < count; ++i) {
      if (!reader.Stat(i, stat)) continue;
      if (cancelRequested.load()) {
        Drain();
        SkipStopped(stat);
        continue;
      }
      if (window_.size() >= kWindowEntries || windowFolders_.size() >= kWindowFolders) MakeRoom();
      PrepareEntry(i, stat, folders, lanes, reader);
    }
    Drain();
  }
  window_.clear();
  windowPaths_.clear();
  windowFolders_.clear();
  RemoveFoldersMadeAhead();
}

void ZipEngine::RemoveLater(const EntryJob& job) {
  if (job.madeLevels == 0) return;
  foldersMadeAhead_.emplace_back(job.folderEntry ? job.relative : ParentFolder(job.relative), job.madeLevels);
}

void ZipEngine::RemoveFoldersMadeAhead() {
  if (foldersMadeAhead_.empty()) return;
  // The latest first, each level before the one it lies in; nothing holds them open any more.
  platform::OutputFolder destination;
  if (destination.Open(destinationPath).ok()) {
    for (auto made = foldersMadeAhead_.rbegin(); made != foldersMadeAhead_.rend(); ++made) {
      std::string folder = made->first;
      for (size_t level = 0; level < made->second && !folder.empty(); ++level) {
        const size_t slash = folder.rfind('/');
        platform::OutputFolder parent;
        const bool removed = slash == std::string::npos
                                 ? platform::DeleteEmptyFolderIn(destination, folder).ok()
                                 : parent.OpenBelow(destination, folder.substr(0, slash)).ok() &&
                                       platform::DeleteEmptyFolderIn(parent, folder.substr(slash + 1)).ok();
        if (!removed) break;  // what it lies in is not empty either
        folder.resize(slash == std::string::npos ? 0 : slash);
      }
    }
  }
  foldersMadeAhead_.clear();
}

bool ZipEngine::MakesFileOnLanes(const std::string& folder) const {
  if (windowPaths_.empty()) return false;
  const std::string key = WindowKey(folder);
  // One buffer for every level: a path thousands of levels deep has as many prefixes.
  std::string level;
  for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
    level.assign(key, 0, slash);
    if (windowPaths_.count(level) != 0) return true;
  }
  return windowPaths_.count(key) != 0;
}

bool ZipEngine::PrepareEntry(uint64_t index, const platform::ZipEntryStat& stat, FolderMaker& folders,
                             EntryLanes& lanes, platform::ZipReader& reader) {
  std::optional<std::string> relative;
  if (!stat.nameUnreadable) relative = RelativeEntryPath(stat.name);
  FolderMaker::Made made;
  // Whatever fails waits for the entries before it: had one of them failed, nothing more would
  // be made, and reports come in the archive's order.
  const auto failHere = [&](const ErrorValue& error) {
    Drain();
    if (cancelRequested.load()) {
      if (made.levels > 0) foldersMadeAhead_.emplace_back(relative->substr(0, made.end), made.levels);
      SkipStopped(stat);
    } else {
      FailEntry(stat.name, error);
    }
    return false;
  };
  if (!relative || (!stat.isFolder && relative->empty())) return failHere(kNoError);
  const std::string parent = stat.isFolder ? *relative : ParentFolder(*relative);
  // Folders are made ahead of the entries on the lanes (and removed again when the run stops
  // before the entry that made them), unless one of them is the path of a file still there.
  if (windowPaths_.count(WindowKey(*relative)) != 0 || (folders.WouldMake(parent) && MakesFileOnLanes(parent))) {
    Drain();
    if (cancelRequested.load()) {
      SkipStopped(stat);
      return false;
    }
  }
  std::shared_ptr<const platform::OutputFolder> folder = folders.Folder(parent, &made);
  if (!folder) return failHere(folders.LastError());
  if (stat.isFolder && window_.empty()) return true;  // made in order: nothing is ahead of it

  auto job = std::make_unique<EntryJob>();
  job->index = index;
  job->stat = stat;
  job->relative = *relative;
  job->madeLevels = made.levels;
  if (stat.isFolder) {
    job->folderEntry = true;
    job->finished.store(true);
    window_.push_back(std::move(job));
    return true;
  }
  job->leaf = LeafName(*relative);
  const bool large = stat.uncompressedSize >= kLargeEntry;
  // The files of one folder are made on one lane: threads making files in one folder wait on
  // each other in the kernel. A folder new to the window goes to the lane with the least.
  auto [place, added] = windowFolders_.try_emplace(folder.get(), WindowFolder{});
  if (added) {
    place->second.lane = static_cast<size_t>(std::min_element(laneLoad_.begin(), laneLoad_.end()) - laneLoad_.begin());
  }
  ++place->second.entries;
  if (!large) {
    job->lane = place->second.lane;
    job->onSmallLane = true;
    ++laneLoad_[job->lane];
  }
  job->folder = std::move(folder);
  EntryJob* raw = job.get();
  windowPaths_.insert(WindowKey(*relative));
  {
    // The first entry on the lanes is the oldest at once: its lane reports as it writes.
    std::lock_guard lock(progressMutex_);
    if (window_.empty()) oldest_.store(index);
  }
  window_.push_back(std::move(job));
  raw->reader = &reader;
  // Two pointers: the job fits inside the function object, with nothing to allocate and free.
  lanes.Queue([this, raw](size_t lane) { WriteEntry(*raw, *raw->reader, lane); }, large, raw->lane);
  return true;
}

void ZipEngine::WriteEntry(EntryJob& job, platform::ZipReader& reader, size_t lane) {
  // Nothing is made once the run is stopped or an earlier entry has failed.
  if (!cancelRequested.load() && job.index <= firstLaneFailure_.load()) {
    platform::OutputFile file;
    if (const ErrorValue opened = file.Open(*job.folder, job.leaf, FileModeOf(job.stat)); !opened.ok()) {
      job.openFailed = true;
      job.error = opened;
    } else {
      job.opened = true;
      job.ok = ExtractInto(job, file, reader, lane);
      if (const ErrorValue closed = file.Close(); !closed.ok()) {
        job.ok = false;
        job.error = closed;
      }
    }
    if (!job.ok) {
      uint64_t lowest = firstLaneFailure_.load();
      while (job.index < lowest && !firstLaneFailure_.compare_exchange_weak(lowest, job.index)) {
      }
    }
  }
  // The engine sleeps only on the entry it awaits; the others need no wake-up. Both sides store
  // before they load (sequentially consistent), so one of them sees the other's store. The
  // engine may free the job as soon as it is marked finished: its index is read before.
  const uint64_t index = job.index;
  job.finished.store(true);
  if (awaited_.load() == index) {
    { std::lock_guard lock(finishedMutex_); }
    entryFinished_.notify_all();
  }
}

bool ZipEngine::ExtractInto(EntryJob& job, platform::OutputFile& file, platform::ZipReader& reader, size_t lane) {
  const auto extract = [&](const platform::ZipWriteCallback& write) {
    return reader.ExtractOnLane(lane, job.index, job.stat, write) == platform::ZipExtractStatus::kOk;
  };
  if (job.stat.uncompressedSize >= kLargeEntry) {
    WriteBehind behind([&](const void* data, size_t length) { return OnWrite(job, file, data, length) == length; });
    if (behind.Started()) {
      const bool extracted = extract([&](const void* data, size_t length) -> size_t {
        return !EntryStopped(job) && behind.Push(data, length) ? length : 0;
      });
      // The writer is done with the file before it is closed.
      return behind.Finish() && extracted;
    }
  }
  return extract([&](const void* data, size_t length) { return OnWrite(job, file, data, length); });
}

bool ZipEngine::EntryStopped(const EntryJob& job) const {
  return cancelRequested.load() || job.index > firstLaneFailure_.load(std::memory_order_relaxed);
}

size_t ZipEngine::OnWrite(EntryJob& job, platform::OutputFile& file, const void* data, size_t length) {
  if (EntryStopped(job)) return 0;
  if (const ErrorValue written = file.Write(data, length); !written.ok()) {
    job.error = written;
    return 0;
  }
  job.written.store(job.written.load(std::memory_order_relaxed) + length);
  // Only the oldest entry reports as it writes, and it stays the oldest until it has finished:
  // the other lanes take no lock here.
  if (job.index == oldest_.load()) {
    std::lock_guard lock(progressMutex_);
    ReportIfDue(job);
  }
  return length;
}

void ZipEngine::ReportIfDue(const EntryJob& job) {
  if (!onProgress || total_ == 0 || job.written == 0) return;
  const uint64_t done = doneBefore_ + job.written;
  const bool first = record.done == 0;
  const ProgressThrottle::Verdict verdict = throttle_->Judge(done, total_);
  if (verdict == ProgressThrottle::Verdict::kWait) return;
  // A held report keeps its count and entry until it goes out or a later step replaces it.
  record.done = done;
  record.todo = total_;
  record.message = job.stat.name;
  if (verdict == ProgressThrottle::Verdict::kHold) return;
  onProgress(record);
  if (first && holdAfterFirstReport_ && done < total_) HoldForStop();
}

void ZipEngine::SendOwedReport() {
  if (throttle_ && throttle_->ReleaseHeld() && onProgress) onProgress(record);
}

void ZipEngine::MakeRoom() {
  // Waits for the entry half a window on, not the oldest alone: the results are then taken,
  // and the lanes given new entries, in batches rather than with a wake-up for each entry.
  AwaitFinished(*window_[window_.size() / 2]);
  CompleteOldest();  // may still wait: an older entry can take longer than the one awaited
  while (!window_.empty() && window_.front()->finished.load()) CompleteOldest();
}

void ZipEngine::AwaitFinished(const EntryJob& job) {
  if (job.finished.load()) return;
  std::unique_lock lock(finishedMutex_);
  awaited_.store(job.index);
  entryFinished_.wait(lock, [&job] { return job.finished.load(); });
  awaited_.store(UINT64_MAX);
}

void ZipEngine::CompleteOldest() {
  AwaitFinished(*window_.front());
  std::unique_ptr<EntryJob> job = std::move(window_.front());
  window_.pop_front();
  if (!job->folderEntry) windowPaths_.erase(WindowKey(job->relative));
  if (const auto place = job->folder ? windowFolders_.find(job->folder.get()) : windowFolders_.end();
      place != windowFolders_.end() && --place->second.entries == 0) {
    windowFolders_.erase(place);
  }
  if (job->onSmallLane) --laneLoad_[job->lane];
  std::lock_guard lock(progressMutex_);
  TakeResult(*job);
  oldest_.store(window_.empty() ? UINT64_MAX : window_.front()->index);
  // For what the next one's lane wrote while it was not the oldest.
  if (!stopTaken_ && !window_.empty()) ReportIfDue(*window_.front());
}

void ZipEngine::TakeResult(EntryJob& job) {
  if (stopTaken_) {
    // Written ahead of an entry the run stopped at: as if it had never started.
    if (job.opened) platform::DeletePlainFileBelow(*job.folder, job.leaf);
    RemoveLater(job);
    SkipStopped(job.stat);
    return;
  }
  if (job.ok || job.folderEntry) {
    doneBefore_ += job.written;
    stopTaken_ = cancelRequested.load();
    return;
  }
  stopTaken_ = true;
  if (!job.opened && cancelRequested.load()) {
    RemoveLater(job);
    SkipStopped(job.stat);  // stopped before it began
    return;
  }
  if (job.openFailed) {
    Logger::Log(LogLevel::Error, kCategory, "Failed to open for write: " + destinationPath + "/" + job.relative);
  }
  doneBefore_ += job.written;
  FailEntry(job.stat.name, cancelRequested.load() ? kNoError : job.error);
}

void ZipEngine::Drain() {
  while (!window_.empty()) CompleteOldest();
}

void ZipEngine::SkipStopped(const platform::ZipEntryStat& stat) {
  // Stopped: nothing more is made, so a clean-up after the run finds all there is. Entries
  // with data still report that they were refused.
  SendOwedReport();
  if (!stat.isFolder && stat.uncompressedSize > 0) {
    FailEntry(stat.name, kNoError);
  } else if (record.result == 0) {
    record.result = kResultCancelled;
  }
  failed_ = true;
}

void ZipEngine::FailEntry(const std::string& entryName, const ErrorValue& error) {
  SendOwedReport();
  failed_ = true;
  if (cancelRequested.load()) {
    record.result = kResultCancelled;
    record.message = kCancellingMessage;
  } else {
    cancelRequested.store(true);
    diskFull_ = platform::IsDiskFullError(error);
    record.result = diskFull_ ? kResultDiskFull : kResultEntryFailed;
    record.message = "Failed to create " + entryName;
    Logger::Log(LogLevel::Error, kCategory,
                error.ok() ? record.message : record.message + " (" + platform::ErrorText(error) + ")");
  }
  if (onProgress) onProgress(record);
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
  if (folder && archiveFolder.Open(*folder).ok() &&
      !platform::DeletePlainFileBelow(archiveFolder, sourcePath.substr(folder->size() + 1)).ok()) {
    Logger::Log(LogLevel::Warn, kCategory, "Could not delete archive: " + sourcePath);
  }
  if (onComplete) {
    if (record.result == 0) record.message = destinationPath;
    onComplete(record);
  }
}
