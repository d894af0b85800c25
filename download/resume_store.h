// One archive's entry in the per-user download cache (platform/download_cache.h), held by one
// direct download: "<name>.part" (the partial file) and "<name>.resume" (its ResumeRecord),
// plus the cache's list of recent entries, "recent" (resume_cache.h has the rules). A download
// of this process holds an entry at a time; another download of the same archive waits for it
// briefly, then goes without the cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "download/resume_cache.h"

class ResumeStore {
 public:
  // folder empty (no cache) or the entry still held after a short wait: not Usable.
  ResumeStore(const std::string& folder, const std::string& url, const std::string& expectedSha256);
  ~ResumeStore();
  ResumeStore(const ResumeStore&) = delete;
  ResumeStore& operator=(const ResumeStore&) = delete;

  bool Usable() const { return !name_.empty(); }
  const std::string& KeyText() const { return keyText_; }
  std::string PartialPath() const;
  // The record, when there is a whole one of this archive readable by this user alone.
  std::optional<ResumeRecord> ReadRecord() const;
  // Makes the entry the newest of the cache; the oldest beyond the bound go.
  void Use();
  // Written whole or not at all; a failure only means the next run starts over.
  void WriteRecord(const ResumeRecord& record);
  // The partial file is no longer the front of a known version of the file.
  void DropRecord();
  // The record and the partial file, for a partial that must not be resumed.
  void Discard();

 private:
  std::string folder_;
  std::string keyText_;
  std::string name_;  // empty: not Usable
};

// Removes the whole cache folder (once the installer has run, nothing in it is needed).
void ClearDownloadCache(const std::string& folder);
