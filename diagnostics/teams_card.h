// The card an error report becomes: a title, the whole message as a code block, and the
// compact request body.
#pragma once

#include <string>

#include "base/json_text.h"

// "error"."description" when "error" is an object holding it as a string; the fixed titles
// otherwise.
std::string TeamsCardTitle(const Json& message);

// "&", "<" and ">" as HTML character references.
std::string EscapeHtml(const std::string& text);

// "<pre><code>" + the message indented by 4 spaces, escaped + "</code></pre>"
std::string TeamsCardText(const Json& message);

// The compact card: {"sections":[{"activityTitle":..,"text":..}],"summary":..}
std::string TeamsCardBody(const Json& message);
