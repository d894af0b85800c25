// The folders of one extraction: the destination (private) and the folders below it, made and
// opened without following links.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/output_file.h"

// Makes the destination folder (private) and the folders below it, and opens the folder each
// file goes into. Every level below the destination is opened without following a link, by its
// name relative to the destination held open: neither a level swapped for a link during the
// run nor the destination's path being removed and taken can send an entry elsewhere.
class FolderMaker {
 public:
  explicit FolderMaker(std::string destination) : path_(std::move(destination)) {}

  // The open folder at relative ("" for the destination), its missing levels made; null when
  // that fails, with the failure in LastError. The folder stays open while the
  // caller holds it, also once this maker has let it go. made, when given, learns which levels
  // below the destination it made (also when a deeper one failed).
  struct Made {
    size_t levels = 0;  // the innermost ones made ...
    size_t end = 0;     // ... down to relative.substr(0, end)
  };
  std::shared_ptr<const platform::OutputFolder> Folder(const std::string& relative, Made* made = nullptr);
  // Folder(relative) would make a folder: the destination or a level of relative is not known
  // to this run yet.
  bool WouldMake(const std::string& relative) const;

  const ErrorValue& LastError() const { return error_; }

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

  // The number of the deepest known level of relative and where its part of relative ends.
  uint32_t KnownLevels(const std::string& relative, size_t& knownEnd, size_t& next) const;
  std::shared_ptr<const platform::OutputFolder> Fail(const ErrorValue& error) {
    error_ = error;
    return nullptr;
  }

  std::string path_;
  std::shared_ptr<platform::OutputFolder> destination_;
  // The folders of the latest entries, held open: entries of a few folders usually come mixed.
  // Each is the folder the run made, wherever it has been moved since.
  std::unordered_map<std::string, std::shared_ptr<const platform::OutputFolder>> open_;
  std::unordered_map<Level, uint32_t, LevelHash> known_;
  ErrorValue error_;
};
