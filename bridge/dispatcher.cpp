#include "bridge/dispatcher.h"

#include "base/text.h"

namespace {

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

const char* HandleWebMessage(const RoutingTable& routes, const std::string& jsonText) {
  try {
    if (!NestingWithin(jsonText, kMaxNestingDepth)) return "it nests deeper than 512 levels";
    Json request = ParseWebMessage(jsonText);
    // Lone surrogates and bytes that are not UTF-8 make the text fail as JSON.
    if (request.is_discarded()) return "it is not valid JSON text";
    if (!request.is_object()) return "it is not a JSON object";
    if (!IsStringOrMissing(request, "action")) return "its \"action\" is not a string";
    if (!IsStringOrMissing(request, "callbackId")) return "its \"callbackId\" is not a string";
    const std::string action = StringMember(request, "action");
    for (const Route& route : routes) {
      if (!EqualsIgnoreAsciiCase(action, route.action)) continue;
      const std::string callbackId = StringMember(request, "callbackId");
      route.handle(std::move(request), callbackId);
      return nullptr;
    }
  } catch (...) {
    // A handler's failure must never reach the control's event.
  }
  return nullptr;
}
