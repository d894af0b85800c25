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
  // Set by doCancel, by a newer doUnZip, and by the engine itself after a failed entry.
  std::atomic<bool> cancelRequested{false};

 private:
  void Extract();
  void Finish();
  // Writes one entry (folder or file); false when it failed.
  bool ExtractEntry(platform::ZipReader& reader, uint64_t index, const platform::ZipEntryStat& stat,
                    FolderMaker& folders, uint64_t& written, uint64_t total);
  void FailEntry(const std::string& entryName);
  // The download folder the archive lies in, when it may be deleted from there.
  std::optional<std::string> ArchiveFolder() const;
};
