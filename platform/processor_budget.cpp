#include "platform/processor_budget.h"

#include <charconv>
#include <cstdint>

namespace platform {
namespace {

std::string_view SkipSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  return text;
}

// A decimal number at the start of text (after spaces), which is then consumed.
std::optional<int64_t> TakeNumber(std::string_view& text) {
  text = SkipSpaces(text);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

}  // namespace

std::optional<size_t> ProcessorsOfQuota(std::string_view quotaAndPeriod) {
  std::string_view text = quotaAndPeriod;
  const std::optional<int64_t> quota = TakeNumber(text);  // "max" and "-1": no limit
  const std::optional<int64_t> period = TakeNumber(text);
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  if (!SkipSpaces(text).empty()) return std::nullopt;
  const int64_t processors = (*quota + *period - 1) / *period;
  return static_cast<size_t>(processors < 1 ? 1 : processors);
}

}  // namespace platform
