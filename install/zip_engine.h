// One extraction: its record, its two flags and its worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bridge/action_result.h"
#include "bridge/emitters.h"
#include "bridge/progress_throttle.h"
#include "bridge/worker_thread.h"
#include "platform/output_file.h"
#include "platform/zip_reader.h"

class EntryLanes;
class FolderMaker;
struct EntryJob;

// The completion of an extraction stopped before it started (the window is closing).
ActionResult StoppedExtractionRecord(const std::string& callbackId);

class ZipEngine : public std::enable_shared_from_this<ZipEngine> {
 public:
  ZipEngine();
  ~ZipEngine();

  // Runs Extract on a worker of its own; false when the engine is already running.
  bool Start(const std::string& source, const std::string& destination, const std::string& callbackId);

  // Returns once the worker has stopped writing (at once when it never started).
  void WaitUntilStopped() const;
  // The worker's end: running goes false and every WaitUntilStopped returns.
  void Stopped();

  std::string sourcePath;
  std::string destinationPath;
  // The archive is deleted after the run only when it lies inside one of these folders (the
  // download work folders this process made); the page names the archive, so anything else
  // is left alone.
  std::vector<std::string> archiveFolders;
  std::atomic<bool> removeArchiveWhenDone{true};
  std::atomic<bool> running{false};
  ActionResult record;
  ResultSink onProgress;
  ResultSink onComplete;
  // Where Start runs the worker (the host's, so its front end can wait for them).
  Workers workers;
  // Set by doCancel, by a newer doUnZip, by a clean-up and by the engine itself after a failed
  // entry. From then on nothing more is created.
  std::atomic<bool> cancelRequested{false};
  // Which reports of progress (result 0) go to the page: every report is a frame the page
  // draws, and a fast extraction gains a percent every few ms. One held back goes out before
  // any other report and before the completion, so the page ends on the same count as when
  // every one went out.
  ProgressRules progressRules = kExtractionProgressRules;
  // The engine this one replaced: the run starts writing only once it has stopped, so a
  // clean-up that waits for the newest engine waits for all of them.
  std::shared_ptr<ZipEngine> predecessor;

 private:
  void Extract();
  void Finish();
  // False (and nothing written) when the destination's file system cannot hold total bytes.
  bool CheckFreeSpace(uint64_t total);
  // Runs every entry: files are written on the lanes, several at once, and their results and
  // reports taken in the archive's order; folders are made on this thread.
  void ExtractEntries(platform::ZipReader& reader, uint64_t count);
  // One entry on this thread before the lanes get it: false when it failed (the lanes ahead of
  // it drained first, so its report comes in order).
  bool PrepareEntry(uint64_t index, const platform::ZipEntryStat& stat, FolderMaker& folders, EntryLanes& lanes,
                    platform::ZipReader& reader);
  // Removes the folders made for entries after the one the run stopped at, once nothing holds
  // them open.
  void RemoveFoldersMadeAhead();
  // Keeps the folders job made for RemoveFoldersMadeAhead.
  void RemoveLater(const EntryJob& job);
  // A level of folder is the path of a file entry on the lanes.
  bool MakesFileOnLanes(const std::string& folder) const;
  // The lane's part of a file entry: open, write, close.
  void WriteEntry(EntryJob& job, platform::ZipReader& reader, size_t lane);
  // The entry's data into file: a large entry's writes run on a thread of their own, behind
  // its inflating.
  bool ExtractInto(EntryJob& job, platform::OutputFile& file, platform::ZipReader& reader, size_t lane);
  // The run was stopped, or an earlier entry failed: the entry writes nothing more.
  bool EntryStopped(const EntryJob& job) const;
  size_t OnWrite(EntryJob& job, platform::OutputFile& file, const void* data, size_t length);
  // Takes the oldest entry on the lanes once it is done: its result, its reports, its file
  // removed when the run stopped before it.
  void CompleteOldest();
  // With the window full: takes at least the oldest entry, and every finished one after it.
  void MakeRoom();
  void AwaitFinished(const EntryJob& job);
  // Under progressMutex_: what the oldest entry's result means for the run.
  void TakeResult(EntryJob& job);
  void Drain();
  void FailEntry(const std::string& entryName, const ErrorValue& error);
  // An entry reached after the run was stopped.
  void SkipStopped(const platform::ZipEntryStat& stat);
  // Under progressMutex_: a report of the entry's progress when the throttle lets it through.
  void ReportIfDue(const EntryJob& job);
  // The report ReportIfDue held back, if any.
  void SendOwedReport();
  // Builds with test hooks only (VRH_TEST_HOOKS, VRH_TEST_UNZIP_HOLD=1): after the run's first report, while more
  // remains to be written, wait for a stop request.
  void HoldForStop();

  bool diskFull_ = false;
  bool holdAfterFirstReport_ = false;
  bool failed_ = false;
  // The engine has taken an entry in order after the stop: the rest are only reported.
  bool stopTaken_ = false;
  uint64_t total_ = 0;
  // Entries on the lanes, oldest first, and their paths (to keep two of one name apart).
  std::deque<std::unique_ptr<EntryJob>> window_;
  std::unordered_set<std::string> windowPaths_;
  // The folders of the file entries on the lanes (each held open): the lane their small files
  // go to, and how many entries.
  struct WindowFolder {
    size_t lane = 0;
    size_t entries = 0;
  };
  std::unordered_map<const void*, WindowFolder> windowFolders_;
  std::vector<size_t> laneLoad_;  // small entries on the lanes, per small lane
  // Folders made for entries the run stopped before, removed at its end: a folder and how many
  // of its innermost levels were made.
  std::vector<std::pair<std::string, size_t>> foldersMadeAhead_;
  // The lowest entry a lane saw fail: later entries start nothing.
  std::atomic<uint64_t> firstLaneFailure_{UINT64_MAX};
  // Guards the reports of the oldest entry (written by its lane) and the record.
  std::mutex progressMutex_;
  // Lanes say an entry finished, and the engine says it stopped, through these (not through
  // waits on the atomics, which the Windows toolchain's library can miss a wake-up of).
  std::mutex finishedMutex_;
  std::condition_variable entryFinished_;
  mutable std::mutex stoppedMutex_;
  mutable std::condition_variable engineStopped_;
  // The entry whose lane reports as it writes (set under progressMutex_), and the one the engine
  // sleeps on until its lane says it finished.
  std::atomic<uint64_t> oldest_{UINT64_MAX};
  std::atomic<uint64_t> awaited_{UINT64_MAX};
  uint64_t doneBefore_ = 0;  // bytes of the entries taken before the oldest
  // Made from progressRules as the run starts.
  std::optional<ProgressThrottle> throttle_;
  // The download folder the archive lies in, when it may be deleted from there.
  std::optional<std::string> ArchiveFolder() const;
};
