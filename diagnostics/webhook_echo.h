// Servers often repeat the request in their answer (an error page, a JSON error): the webhook's
// path and query are a credential, so every trace of them is cut out before the answer is logged.
#pragma once

#include <string>

// text with every occurrence of the webhook's whole path and query, its path, its query, each
// path segment and each query value replaced by "[webhook path]". An occurrence counts in any
// mix of the forms an echo takes: plain, percent-encoded (either case), JSON-escaped ("\/",
// "\u002f"). Segments and values shorter than four bytes are words, not secrets, and stay.
std::string WithoutWebhookEcho(const std::string& text, const std::string& pathAndQuery);
