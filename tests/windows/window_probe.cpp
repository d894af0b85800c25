// Prints the text of each child window of the given process's top-level windows, one per
// line, so a harness outside Wine can read what the window says (the notice in place of the page);
// with --visible, the number of those top-level windows that are visible instead.
//   window_probe.exe <process id> [--visible]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
  wchar_t text[2048] = {};
  GetWindowTextW(child, text, 2048);
  if (*text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
  }
  return TRUE;
}

BOOL CALLBACK VisitTopLevel(HWND hwnd, LPARAM wanted) {
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == static_cast<DWORD>(wanted)) EnumChildWindows(hwnd, PrintChild, 0);
  return TRUE;
}

}  // namespace

struct VisibleCount {
  DWORD process;
  int count;
};

BOOL CALLBACK CountVisible(HWND hwnd, LPARAM counting) {
  auto* visible = reinterpret_cast<VisibleCount*>(counting);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == visible->process && IsWindowVisible(hwnd)) ++visible->count;
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && !(argc == 3 && std::wcscmp(argv[2], L"--visible") == 0)) return 2;
  const auto process = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  if (argc == 3) {
    VisibleCount visible{process, 0};
    EnumWindows(CountVisible, reinterpret_cast<LPARAM>(&visible));
    std::printf("%d\n", visible.count);
    return 0;
  }
  EnumWindows(VisitTopLevel, static_cast<LPARAM>(process));
  return 0;
}
