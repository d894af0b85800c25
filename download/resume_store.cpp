#include "download/resume_store.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "diagnostics/logger.h"
#include "platform/download_cache.h"
#include "platform/folder_tree.h"
#include "platform/owner_only_file.h"
#include "platform/writable_file.h"

namespace {

constexpr char kCategory[] = "Engine.Download";
constexpr char kRecentName[] = "recent";
constexpr size_t kMaxRecordBytes = 64 * 1024;
// A replaced download lets go of its entry within about 100 ms of being cancelled.
constexpr std::chrono::seconds kClaimWait{3};

// The entries held by this process's downloads.
struct Claims {
  std::mutex mutex;
  std::condition_variable released;
  std::vector<std::string> names;
};

Claims& HeldEntries() {
  static auto* claims = new Claims();  // workers may outlive main
  return *claims;
}

bool Claim(const std::string& name) {
  Claims& claims = HeldEntries();
  std::unique_lock lock(claims.mutex);
  const auto held = [&] { return std::find(claims.names.begin(), claims.names.end(), name) != claims.names.end(); };
  if (!claims.released.wait_for(lock, kClaimWait, [&] { return !held(); })) return false;
  claims.names.push_back(name);
  return true;
}

void Release(const std::string& name) {
  Claims& claims = HeldEntries();
  {
    std::lock_guard lock(claims.mutex);
    std::erase(claims.names, name);
  }
  claims.released.notify_all();
}

std::vector<std::string> HeldNames() {
  Claims& claims = HeldEntries();
  std::lock_guard lock(claims.mutex);
  return claims.names;
}

std::optional<std::string> ReadPrivateText(const std::string& path) {
  std::string text;
  if (platform::ReadOwnerOnlyFile(path, kMaxRecordBytes, text) != platform::SecretFileStatus::kRead)
    return std::nullopt;
  return text;
}

void RemoveEntryFiles(const std::string& folder, const std::string& name) {
  platform::RemoveFile(folder + "/" + name + ".resume");
  platform::RemoveFile(folder + "/" + name + ".part");
}

}  // namespace

ResumeStore::ResumeStore(const std::string& folder, const std::string& url, const std::string& expectedSha256)
    : folder_(folder), keyText_(ResumeKeyText(url, expectedSha256)) {
  if (folder_.empty()) return;
  std::string name = ResumeEntryName(keyText_);
  if (name.empty()) return;
  if (!Claim(name)) {
    Logger::Log(LogLevel::Warn, kCategory, "Another download holds this archive's partial file; not resuming");
    return;
  }
  name_ = std::move(name);
}

ResumeStore::~ResumeStore() {
  if (Usable()) Release(name_);
}

std::string ResumeStore::PartialPath() const { return folder_ + "/" + name_ + ".part"; }

std::optional<ResumeRecord> ResumeStore::ReadRecord() const {
  if (!Usable()) return std::nullopt;
  const auto text = ReadPrivateText(folder_ + "/" + name_ + ".resume");
  if (!text) return std::nullopt;
  auto record = ParseResumeRecord(*text);
  if (!record) Logger::Log(LogLevel::Warn, kCategory, "The resume record is unreadable; starting over");
  return record;
}

void ResumeStore::Use() {
  if (!Usable()) return;
  const std::string listPath = folder_ + "/" + kRecentName;
  const RecentEntries entries =
      UseEntry(ParseRecentEntries(ReadPrivateText(listPath).value_or("")), name_, HeldNames());
  for (const std::string& evicted : entries.evicted) RemoveEntryFiles(folder_, evicted);
  if (const uint32_t error = platform::ReplaceFileWhole(listPath, FormatRecentEntries(entries.kept)); error != 0) {
    Logger::Log(LogLevel::Warn, kCategory,
                "Could not write the download cache's list (error " + std::to_string(error) + ")");
  }
}

void ResumeStore::WriteRecord(const ResumeRecord& record) {
  if (!Usable()) return;
  if (const uint32_t error = platform::ReplaceFileWhole(folder_ + "/" + name_ + ".resume", FormatResumeRecord(record));
      error != 0) {
    Logger::Log(LogLevel::Warn, kCategory, "Could not write the resume record (error " + std::to_string(error) + ")");
  }
}

void ResumeStore::DropRecord() {
  if (Usable()) platform::RemoveFile(folder_ + "/" + name_ + ".resume");
}

void ResumeStore::Discard() {
  if (Usable()) RemoveEntryFiles(folder_, name_);
}

void ClearDownloadCache(const std::string& folder) {
  if (folder.empty()) return;
  if (const ErrorValue error = platform::RemoveFolderTree(folder); !error.ok()) {
    Logger::Log(LogLevel::Warn, kCategory,
                "Could not empty the download cache " + folder + " (error " + std::to_string(error.code) + ")");
  }
}
