// The work-folder marks this process holds, by folder: whatever keeps a folder claimed (an
// open, locked or unshared file) and what releasing it removes. One registry for the process,
// for every thread; the marks stay held until they are taken out or the process ends.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace platform {

template <typename Mark>
class HeldMarks {
 public:
  // The process's registry for this kind of mark, never freed.
  static HeldMarks& Process() {
    static auto* marks = new HeldMarks();
    return *marks;
  }

  void Hold(const std::string& folder, Mark mark) {
    std::lock_guard lock(mutex_);
    marks_[folder] = std::move(mark);
  }

  // The folder's mark, out of the registry (the caller releases it); nullopt when none is held.
  std::optional<Mark> Take(const std::string& folder) {
    std::lock_guard lock(mutex_);
    const auto it = marks_.find(folder);
    if (it == marks_.end()) return std::nullopt;
    std::optional<Mark> mark(std::move(it->second));
    marks_.erase(it);
    return mark;
  }

 private:
  HeldMarks() = default;

  std::mutex mutex_;
  std::map<std::string, Mark> marks_;
};

}  // namespace platform
