/*
 * Walks the block once from one LF to the next and checks each line before appending it.
 */
#include "platform/header_lines.h"

namespace platform {

bool SplitHeaderLines(std::string_view block, std::vector<std::string>& lines) {
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    start = end + 1;
    // Only one CR goes: "A: b\r\r\n" keeps the other and is refused below.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || line.find('\r') != std::string_view::npos) return false;
    lines.emplace_back(line);
  }
  return true;
}

}  // namespace platform
