#include <exception>

#include "base/result_codes.h"
#include "bridge/emitters.h"
#include "diagnostics/diagnostics_actions.h"
#include "diagnostics/logger.h"
#include "diagnostics/request_members.h"

namespace {

void Reply(const PageEmitters& emit, const std::string& callbackId, uint32_t result, const std::string& message) {
  ActionResult record;
  record.cbid = callbackId;
  record.result = result;
  record.message = message;
  emit.Complete(record);
}

// Exact, case-sensitive names; anything else is Info.
LogLevel PageLevel(const std::string& name) {
  if (name == "DEBUG") return LogLevel::Debug;
  if (name == "WARN") return LogLevel::Warn;
  if (name == "ERROR") return LogLevel::Error;
  if (name == "FATAL") return LogLevel::Fatal;
  return LogLevel::Info;
}

Json EntryToJson(const LogEntry& entry) {
  // A braced list of pairs that each start with a string becomes a JSON object, not an array.
  return Json{{"timestamp", entry.timestamp}, {"level", entry.level},       {"category", entry.category},
              {"message", entry.message},     {"function", entry.function}, {"file", entry.file},
              {"line", entry.line}};
}

// The callback id read afresh after a failure; nothing when it is unusable itself.
bool CallbackIdAfterFailure(const Json& request, std::string& callbackId) {
  try {
    callbackId = StringMember(request, "callbackId");
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void DoWriteLog(const PageEmitters& emit, Json request) {
  try {
    try {
      const std::string level = StringMember(request, "level", "INFO");
      const std::string category = StringMember(request, "category", "UI");
      const std::string message = StringMember(request, "message");
      const std::string function = StringMember(request, "function");
      const std::string file = StringMember(request, "file");
      const int32_t line = Int32Member(request, "line", 0);
      const std::string callbackId = StringMember(request, "callbackId");

      if (message.empty()) {
        if (!callbackId.empty()) Reply(emit, callbackId, kResultInvalidParameter, "Log message cannot be empty");
        return;
      }
      if (!function.empty() && !file.empty() && line != 0) {
        Logger::Log(PageLevel(level), category, message, function, file, line);
      } else {
        Logger::Log(PageLevel(level), category, message);
      }
      if (!callbackId.empty()) Reply(emit, callbackId, 0, "");
    } catch (const std::exception& failure) {
      std::string callbackId;
      if (CallbackIdAfterFailure(request, callbackId) && !callbackId.empty()) {
        Reply(emit, callbackId, kResultInternalError, std::string("Logging error: ") + failure.what());
      }
    }
  } catch (...) {
    // Nothing may leave a handler; a reply that cannot be sent is dropped.
  }
}

void DoGetLogData(const PageEmitters& emit, Json request) {
  try {
    try {
      const int32_t maxEntries = Int32Member(request, "maxEntries", 100);
      const bool includeDebug = BoolMember(request, "includeDebug", false);
      const std::string callbackId = StringMember(request, "callbackId");

      Json entries = Json::array();
      for (const LogEntry& entry : Logger::GetRecentEntries(maxEntries, includeDebug)) {
        entries.push_back(EntryToJson(entry));
      }
      const Json reply{{"success", true}, {"logData", ToCompactJson(entries)}};
      Reply(emit, callbackId, 0, ToCompactJson(reply));
    } catch (const std::exception& failure) {
      std::string callbackId;
      if (CallbackIdAfterFailure(request, callbackId)) {
        const Json reply{{"success", false}, {"error", failure.what()}};
        Reply(emit, callbackId, kResultInternalError, ToCompactJson(reply));
      }
    }
  } catch (...) {
    // Nothing may leave a handler.
  }
}
