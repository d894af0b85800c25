// The header block a caller hands the HTTP layer, split the same way on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// "Name: value" lines ended by LF or CR LF, empty lines skipped. False (and lines as far as
// they went) when a line has no name or carries a stray CR.
bool SplitHeaderLines(std::string_view block, std::vector<std::string>& lines);

}  // namespace platform
