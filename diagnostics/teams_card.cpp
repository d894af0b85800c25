/*
 * Turns an error message of any JSON shape into the body of a card. TeamsCardBody uses the title
 * twice, as the summary and as the section's heading, and puts the whole message into the text, so
 * the details still arrive when the title is one of the fixed ones.
 */
#include "diagnostics/teams_card.h"

namespace {

constexpr char kNoDescription[] = "no error description found";
constexpr char kUnnamedIssue[] = "Downloader encountered an issue";

}  // namespace

std::string TeamsCardTitle(const Json& message) {
  if (!message.is_object()) return kNoDescription;
  const auto error = message.find("error");
  if (error == message.end() || !error->is_object()) return kNoDescription;
  const auto description = error->find("description");
  // A description of another type is no title; the report still goes out.
  if (description == error->end() || !description->is_string()) return kUnnamedIssue;
  return description->get<std::string>();
}

std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      // Characters are replaced in a single pass, so the "&" of an added reference is not escaped
      // again: "a<b" becomes "a&lt;b".
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string TeamsCardText(const Json& message) {
  // The replace handler substitutes invalid UTF-8, where the default one would throw and lose the
  // report. Escaping follows the dump, so that markup inside a string of the message cannot close
  // the code block.
  const std::string pretty = message.dump(4, ' ', false, Json::error_handler_t::replace);
  return "<pre><code>" + EscapeHtml(pretty) + "</code></pre>";
}

std::string TeamsCardBody(const Json& message) {
  const std::string title = TeamsCardTitle(message);
  const Json card{{"summary", title},
                  {"sections", Json::array({Json{{"activityTitle", title}, {"text", TeamsCardText(message)}}})}};
  return ToCompactJson(card);
}
