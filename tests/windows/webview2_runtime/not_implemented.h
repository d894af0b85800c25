// The answer of every method the test runtime does not implement: recorded, then E_NOTIMPL,
// so a call the program starts making shows up in the record and in the tests.
#pragma once

#include <windows.h>

namespace test_runtime {

HRESULT NotImplemented(const char* method);

}  // namespace test_runtime
