#include "install/html_page.h"

#include <string>

#include "base/text.h"

bool LooksLikeHtml(std::string_view start) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (start.substr(0, kByteOrderMark.size()) == kByteOrderMark) start.remove_prefix(kByteOrderMark.size());
  const std::string text = ToLowerAscii(TrimAsciiSpace(start));
  if (text.empty() || text.front() != '<') return false;
  return text.find("<html") != std::string::npos || text.find("<!doctype html") != std::string::npos;
}
