// The result record of every reply, progress report and completion, and its wire form.
#pragma once

#include <cstdint>
#include <string>

struct ActionResult {
  std::string name;
  std::string cbid;
  std::string jsp;
  std::string message;
  uint32_t result = 0;
  uint64_t done = 0;
  uint64_t todo = 0;
};

// Base64 of the record's compact JSON text (seven members, keys in byte order).
std::string EncodeActionResult(const ActionResult& record);

// The three scripts the program runs in the page.
inline constexpr char kProgressScriptTemplate[] = "window.onActionProgress && window.onActionProgress('{}');";
inline constexpr char kCompleteScriptTemplate[] = "window.onActionComplete && window.onActionComplete('{}');";
inline constexpr char kCloseRequestScript[] = "window.requestClose && window.requestClose('{}');";

// Replaces the {} of a template with the payload.
std::string FormatScript(const char* scriptTemplate, const std::string& payload);
