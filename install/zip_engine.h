// One extraction: its record, its two flags and its worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/action_result.h"
#include "bridge/emitters.h"
#include "platform/output_file.h"
#include "platform/zip_reader.h"

class ZipEngine;
class FolderMaker;

// One file entry while it is written.
struct ZipWriteContext {
  platform::OutputFile file;
  std::string entryName;
  uint64_t& written;
  uint64_t total = 0;
  ZipEngine& engine;
};

class ZipEngine : public std::enable_shared_from_this<ZipEngine> {
 public:
  // Runs Extract on a worker of its own; false when the engine is already running.
  bool Start(const std::string& source, const std::string& destination, const std::string& callbackId);

  // The write callback of one entry: bytes accepted, 0 to stop the entry.
  size_t OnWrite(ZipWriteContext& context, uint64_t offset, const void* data, size_t length);

  // Returns once the worker has stopped writing (at once when it never started).
  void WaitUntilStopped() const;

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
  // Set by doCancel, by a newer doUnZip, by a clean-up and by the engine itself after a failed
  // entry. From then on nothing more is created.
  std::atomic<bool> cancelRequested{false};
  // The engine this one replaced: the run starts writing only once it has stopped, so a
  // clean-up that waits for the newest engine waits for all of them.
  std::shared_ptr<ZipEngine> predecessor;

 private:
  void Extract();
  void Finish();
  void Stopped();
  // False (and nothing written) when the destination's file system cannot hold total bytes.
  bool CheckFreeSpace(uint64_t total);
  // Writes one entry (folder or file); false when it failed, with the system's error code in
  // error when one caused it.
  bool ExtractEntry(platform::ZipReader& reader, uint64_t index, const platform::ZipEntryStat& stat,
                    FolderMaker& folders, uint64_t& written, uint64_t total, int& error);
  void FailEntry(const std::string& entryName, int error);
  // Tests only (VRH_TEST_UNZIP_HOLD): after the run's first report, while more remains to be
  // written, wait for a stop request.
  void HoldForStop();

  bool diskFull_ = false;
  bool holdAfterFirstReport_ = false;
  // The download folder the archive lies in, when it may be deleted from there.
  std::optional<std::string> ArchiveFolder() const;
};
