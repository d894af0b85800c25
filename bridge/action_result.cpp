/*
 * Serialises a result record to Base64 text and fits that text into a script template. Base64
 * contains no quote or backslash, so the payload cannot end the quoted string around it.
 */
#include "bridge/action_result.h"

#include "base/base64.h"
#include "base/json_text.h"

std::string EncodeActionResult(const ActionResult& record) {
  Json object = Json::object();
  object["name"] = record.name;
  object["cbid"] = record.cbid;
  object["jsp"] = record.jsp;
  object["message"] = record.message;
  object["result"] = static_cast<uint64_t>(record.result);
  object["done"] = record.done;
  object["todo"] = record.todo;
  return Base64Encode(ToCompactJson(object));
}

std::string FormatScript(const char* scriptTemplate, const std::string& payload) {
  std::string script(scriptTemplate);
  const auto at = script.find("{}");
  // Only the first {} is replaced; a template without one comes back unchanged.
  if (at != std::string::npos) script.replace(at, 2, payload);
  return script;
}
