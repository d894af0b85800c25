#include "bridge/dispatcher.h"

#include "bridge/actions.h"
#include "bridge/setup_web_view.h"
#include "bridge/text.h"

namespace {

struct Route {
  const char* action;
  void (*handle)(SetupWebView& host, Json request, const std::string& callbackId);
};

// In table order; the first name equal to the action ignoring ASCII case wins.
constexpr Route kRoutes[] = {
    {"doCancel", [](SetupWebView& h, Json, const std::string& id) { DoCancel(h, id); }},
    {"doCleanUp", [](SetupWebView& h, Json, const std::string& id) { DoCleanUp(h, id); }},
    {"doClose", [](SetupWebView& h, Json, const std::string&) { DoClose(h); }},
    {"doCloseOverride", [](SetupWebView& h, Json, const std::string&) { DoCloseOverride(h); }},
    {"doDataExchange", [](SetupWebView& h, Json r, const std::string&) { DoDataExchange(h, std::move(r)); }},
    {"doDownload", [](SetupWebView& h, Json r, const std::string&) { DoDownload(h, std::move(r)); }},
    {"doGetSysInfo", [](SetupWebView& h, Json, const std::string& id) { DoGetSysInfo(h, id); }},
    {"doMinimizeWnd", [](SetupWebView& h, Json, const std::string&) { DoMinimizeWnd(h); }},
    {"doLaunchSetup", [](SetupWebView& h, Json r, const std::string&) { DoLaunchSetup(h, std::move(r)); }},
    {"OpenDevToolsWindow", [](SetupWebView& h, Json, const std::string&) { OpenDevToolsWindow(h); }},
    {"doWriteLog", [](SetupWebView&, Json r, const std::string&) { DoWriteLog(std::move(r)); }},
    {"doGetLogData", [](SetupWebView&, Json r, const std::string&) { DoGetLogData(std::move(r)); }},
    {"doUnZip", [](SetupWebView& h, Json r, const std::string&) { DoUnZip(h, std::move(r)); }},
    {"postToTeams", [](SetupWebView&, Json r, const std::string&) { PostToTeams(std::move(r)); }},
};

// Copying and serialising a document recurse once per level: far deeper than any page sends,
// and far shallower than a thread's stack allows.
constexpr size_t kMaxNestingDepth = 512;

// Whether the brackets of a JSON text (strings skipped) never nest deeper than the limit.
bool NestingWithin(const std::string& text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool IsStringOrMissing(const Json& request, const char* key) {
  const auto it = request.find(key);
  return it == request.end() || it->is_string();
}

}  // namespace

Json ParseWebMessage(const std::string& jsonText) {
  return Json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
}

const char* HandleWebMessage(SetupWebView& host, const std::string& jsonText) {
  try {
    if (!NestingWithin(jsonText, kMaxNestingDepth)) return "it nests deeper than 512 levels";
    Json request = ParseWebMessage(jsonText);
    // Lone surrogates and bytes that are not UTF-8 make the text fail as JSON.
    if (request.is_discarded()) return "it is not valid JSON text";
    if (!request.is_object()) return "it is not a JSON object";
    if (!IsStringOrMissing(request, "action")) return "its \"action\" is not a string";
    if (!IsStringOrMissing(request, "callbackId")) return "its \"callbackId\" is not a string";
    const std::string action = StringMember(request, "action");
    for (const Route& route : kRoutes) {
      if (!EqualsIgnoreAsciiCase(action, route.action)) continue;
      const std::string callbackId = StringMember(request, "callbackId");
      route.handle(host, std::move(request), callbackId);
      return nullptr;
    }
  } catch (...) {
    // A handler's failure must never reach the control's event.
  }
  return nullptr;
}
