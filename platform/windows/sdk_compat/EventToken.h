// WebView2.h includes "EventToken.h" by its Windows SDK spelling; mingw-w64 ships the same
// declarations (EventRegistrationToken) in lower case, and file names here are case-sensitive.
#pragma once
#include <eventtoken.h>
