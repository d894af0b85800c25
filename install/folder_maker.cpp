#include "install/folder_maker.h"

#include "platform/system.h"

// With "a" and "a/b" known, "a/b/c" gives knownEnd 3, next 4 and the number of "a/b". With nothing
// known both stay 0 and the result is kDestinationId.
uint32_t FolderMaker::KnownLevels(const std::string& relative, size_t& knownEnd, size_t& next) const {
  uint32_t id = kDestinationId;
  knownEnd = 0;
  next = 0;
  while (next < relative.size()) {
    size_t end = relative.find('/', next);
    if (end == std::string::npos) end = relative.size();
    const auto found = known_.find(Level{id, relative.substr(next, end - next)});
    if (found == known_.end()) break;
    id = found->second;
    knownEnd = end;
    next = end + 1;
  }
  return id;
}

bool FolderMaker::WouldMake(const std::string& relative) const {
  if (!destination_) return true;
  if (relative.empty() || open_.count(relative) != 0) return false;
  size_t knownEnd = 0;
  size_t next = 0;
  KnownLevels(relative, knownEnd, next);
  return knownEnd != relative.size();
}

std::shared_ptr<const platform::OutputFolder> FolderMaker::Folder(const std::string& relative, Made* made) {
  if (made) *made = Made{};
  if (!destination_) {
    if (const ErrorValue error = platform::MakePrivateFolder(path_); !error.ok()) return Fail(error);
    auto destination = std::make_shared<platform::OutputFolder>();
    if (const ErrorValue error = destination->Open(path_); !error.ok()) return Fail(error);
    destination_ = std::move(destination);
  }
  if (relative.empty()) return destination_;
  if (const auto open = open_.find(relative); open != open_.end()) return open->second;
  if (open_.size() >= kOpenFolders) open_.clear();

  // The levels this run already made or found need no call; the first unknown one and all
  // below it are made one at a time from the deepest known level.
  size_t knownEnd = 0;
  size_t start = 0;
  uint32_t id = KnownLevels(relative, knownEnd, start);
  auto walked = std::make_shared<platform::OutputFolder>();
  if (knownEnd > 0) {
    if (const ErrorValue error = walked->OpenBelow(*destination_, relative.substr(0, knownEnd)); !error.ok()) {
      return Fail(error);
    }
  }
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string name = relative.substr(start, end - start);
    auto next = std::make_shared<platform::OutputFolder>();
    if (const ErrorValue error = next->MakeIn(walked->IsOpen() ? *walked : *destination_, name); !error.ok()) {
      return Fail(error);
    }
    if (made) {
      ++made->levels;
      made->end = end;
    }
    const uint32_t nextId = static_cast<uint32_t>(known_.size()) + 1;
    known_.emplace(Level{id, std::move(name)}, nextId);
    id = nextId;
    walked = std::move(next);
    start = end + 1;
  }
  return open_.emplace(relative, std::move(walked)).first->second;
}
