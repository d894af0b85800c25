// The web view SDK's header includes this name; mingw-w64 ships the same declarations in
// lower case.
#pragma once

#include <eventtoken.h>
