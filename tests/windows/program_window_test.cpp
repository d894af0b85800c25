// The windowed program as the user meets it, started as a separate process and read back with
// Win32 calls: its window, its single-instance guards and the start without a web view runtime.
//
// VRH_TEST_PROGRAM names the built program file; VRH_TEST_LOADER the WebView2 loader DLL (may
// be unset); VRH_TEST_ARTIFACTS a folder for the window's picture (may be unset).
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Has to equal the class name the program registers, since ProgramWindow finds the window by it.
constexpr wchar_t kWindowClass[] = L"VornhalDownloaderWebView2";
// The mutex the last window test creates in the place of the product's setup; the program has to
// look for this same name.
constexpr wchar_t kProductSetupGuard[] = L"vornhalSetup-aefbe7a3-20a3-40d5-87b1-d1f128cef144";
constexpr DWORD kStartWaitMs = 15000;

std::wstring Env(const wchar_t* name) {
  wchar_t value[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  // On success the length excludes the terminator; for a value that does not fit it is the size
  // needed. So unset, empty and longer than 1039 characters all come back as an empty string.
  return length && length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

std::wstring NewTempFolder(const wchar_t* tag) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW ends its answer with a backslash, so the name follows directly.
  const std::wstring folder = std::wstring(temp) + L"vrh-" + tag + L"-" + std::to_wstring(GetTickCount64());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string ReadFileText(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// All log text written into folder.
std::string LogText(const std::wstring& folder) {
  std::string text;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*.log").c_str(), &found);
  // No folder or no log file gives an empty text, which the searches in the tests then report as
  // missing lines.
  if (search == INVALID_HANDLE_VALUE) return text;
  do {
    text += ReadFileText(folder + L"\\" + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return text;
}

// Carries the wanted process into the EnumWindows callback and the window out of it, since a
// lambda passed as a plain function pointer cannot capture.
struct FindContext {
  DWORD processId;
  HWND found;
};

HWND ProgramWindow(DWORD processId) {
  FindContext context{processId, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* find = reinterpret_cast<FindContext*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        // Both must match: the class alone could belong to another running copy, the process alone
        // to some helper window. TRUE goes on to the next window, FALSE ends the search.
        if (owner != find->processId || std::wstring(name) != kWindowClass) return TRUE;
        find->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&context));
  return context.found;
}

// One copy of the program in a folder of its own, with its own log folder.
class ProgramCopy {
 public:
  explicit ProgramCopy(bool withLoader) : folder_(NewTempFolder(L"program")), logs_(folder_ + L"\\logs") {
    const std::wstring program = Env(L"VRH_TEST_PROGRAM");
    CopyFileW(program.c_str(), (folder_ + L"\\product-downloader.exe").c_str(), FALSE);
    const std::wstring loader = Env(L"VRH_TEST_LOADER");
    if (withLoader && !loader.empty()) CopyFileW(loader.c_str(), (folder_ + L"\\WebView2Loader.dll").c_str(), FALSE);
    // The layout of three things side by side: with a UI folder beside it the program never
    // unpacks the page and loader it carries.
    CreateDirectoryW((folder_ + L"\\UI").c_str(), nullptr);
  }

  // Owns the handles of one started program. Its destructor ends a program that is still running,
  // so a test that stops at a failed ASSERT leaves no copy behind whose guard would block the next
  // start.
  struct Running {
    PROCESS_INFORMATION process{};
    ~Running() {
      if (process.hProcess) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
      }
    }
    // The exit code once the process has ended within waitMs, else nothing.
    std::optional<DWORD> ExitCode(DWORD waitMs) const {
      // The wait comes first because GetExitCodeProcess answers 259 for a running process, which
      // would look like a real code.
      if (WaitForSingleObject(process.hProcess, waitMs) != WAIT_OBJECT_0) return std::nullopt;
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      return code;
    }
  };

  // Starts the program with showMode in its start-up information.
  std::unique_ptr<Running> Start(WORD showMode = SW_SHOWNORMAL) const {
    // The child inherits this process's environment, so the log folder must be set before
    // CreateProcessW.
    SetEnvironmentVariableW(L"VRH_LOG_DIR", logs_.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag wShowWindow is ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showMode;
    auto running = std::make_unique<Running>();
    std::wstring commandLine = L"\"" + folder_ + L"\\product-downloader.exe\"";
    // CreateProcessW may write to the command line, hence a modifiable string. The program's
    // manifest asks for administrator rights, so with UAC on the tests must run elevated
    // themselves or the start fails.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(), &startup,
                        &running->process)) {
      ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
      // Cleared so the destructor finds no handles to close. The caller still gets an object,
      // never null, and the failure is already recorded.
      running->process = {};
    }
    return running;
  }

  // The program's window once it is shown, or null.
  static HWND WaitForWindow(const Running& running) {
    for (DWORD waited = 0; waited < kStartWaitMs; waited += 50) {
      HWND hwnd = ProgramWindow(running.process.dwProcessId);
      // A window exists before it is shown, so finding it is not enough. The loop looks every 50
      // ms, up to 300 times, and gives up early once the program has ended.
      if (hwnd && IsWindowVisible(hwnd)) return hwnd;
      if (running.ExitCode(0)) return nullptr;
      Sleep(50);
    }
    return nullptr;
  }

  std::wstring Logs() const { return logs_; }
  std::wstring Folder() const { return folder_; }

 private:
  std::wstring folder_;
  std::wstring logs_;
};

std::wstring NoticeText(HWND window) {
  HWND notice = FindWindowExW(window, nullptr, L"Static", nullptr);
  // An empty answer means there is no notice yet, which lets the caller keep asking.
  if (!notice) return {};
  wchar_t text[1024] = {};
  GetWindowTextW(notice, text, 1024);
  return text;
}

// The window's picture on the screen, as a 24-bit BMP file.
void SaveWindowPicture(HWND window, const std::wstring& path) {
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  // The bitmap's pixels lie in memory at bits. A positive height stores the rows from the bottom
  // up, the usual order in a BMP file, so they can be written as they are.
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // Copied from the screen, not from the window, so the frame is included, and so is whatever
  // covers the window.
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // GDI may hold drawing calls back in a batch; they must be finished before the pixels are read
  // through the pointer.
  GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: a width of 520 gives 1560, while 521 gives 1563
  // and is rounded up to 1564.
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
  // The headers take 14 + 40 = 54 bytes, which is both where the pixels begin and what is added to
  // their size for the whole file.
  BITMAPFILEHEADER header{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) + imageBytes,
                          0, 0, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))};
  std::ofstream file(path.c_str(), std::ios::binary);
  file.write(reinterpret_cast<const char*>(&header), sizeof header);
  file.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  file.write(static_cast<const char*>(bits), imageBytes);
  // A bitmap must be out of its device context before it can be deleted.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

TEST(ProgramWindow, FixedFrameWithoutTitleCentredOnTheWorkAreaForTheAdjustedSize) {
  ProgramCopy copy(false);
  // Even a start that asks for a minimised window shows it normally.
  auto running = copy.Start(SW_SHOWMINNOACTIVE);
  HWND window = ProgramCopy::WaitForWindow(*running);
  ASSERT_NE(window, nullptr);

  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  // WS_CAPTION consists of two style bits, so the masked value is compared whole; a test for
  // non-zero would pass with one of them.
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD | WS_POPUP), 0);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(GetWindowTextLengthW(window), 0);

  RECT area{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  // The window keeps 520 x 420 as its outer size, but its position is worked out from the larger
  // size that a client area of 520 x 420 would need. If the adjusted width were 536 on a work area
  // 1920 wide, left would be 692, not the 700 of exact centring.
  RECT adjusted{0, 0, 520, 420};
  ASSERT_TRUE(AdjustWindowRectEx(&adjusted, WS_CAPTION | WS_SYSMENU, FALSE, 0));
  const int adjustedWidth = adjusted.right - adjusted.left;
  const int adjustedHeight = adjusted.bottom - adjusted.top;
  // Makes sure the two sizes differ, as otherwise the position checks below could not tell them
  // apart.
  EXPECT_GT(adjustedWidth, 520);
  RECT frame{};
  ASSERT_TRUE(GetWindowRect(window, &frame));
  EXPECT_EQ(frame.right - frame.left, 520);
  EXPECT_EQ(frame.bottom - frame.top, 420);
  EXPECT_EQ(frame.left, area.left + (area.right - area.left - adjustedWidth) / 2);
  EXPECT_EQ(frame.top, area.top + (area.bottom - area.top - adjustedHeight) / 2);

  // The picture is for people to look at; no check depends on it.
  const std::wstring artifacts = Env(L"VRH_TEST_ARTIFACTS");
  if (!artifacts.empty()) SaveWindowPicture(window, artifacts + L"\\windows-window.bmp");
}

TEST(ProgramWindow, WithoutAWebViewRuntimeTheWindowSaysSoAndClosesAtOnce) {
  struct Case {
    const char* name;
    bool withLoader;                 // the loader DLL lies beside the program
    const wchar_t* expectedCode;     // null: whatever the loader reports
  };
  const Case cases[] = {
      {"loader DLL missing", false, L"0x8007007E"},
      {"loader DLL present, no runtime", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.withLoader && Env(L"VRH_TEST_LOADER").empty()) {
      ADD_FAILURE() << "VRH_TEST_LOADER is not set";
      continue;
    }
    ProgramCopy copy(c.withLoader);
    auto running = copy.Start();
    HWND window = ProgramCopy::WaitForWindow(*running);
    ASSERT_NE(window, nullptr);
    std::wstring notice;
    for (int i = 0; i < 200 && notice.empty(); ++i, Sleep(50)) notice = NoticeText(window);
    // The runtime by its name and where it comes from, readable at a glance; the code last.
    EXPECT_EQ(notice.rfind(L"This program needs the Microsoft Edge WebView2 Runtime, which is missing or could not "
                           L"start.",
                           0),
              0u)
        << std::string(notice.begin(), notice.end());
    EXPECT_NE(notice.find(L"free from Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703"),
              std::wstring::npos);
    EXPECT_NE(notice.find(L"\n\nDetails: error 0x"), std::wstring::npos);
    if (c.expectedCode) {
      EXPECT_TRUE(notice.ends_with(std::wstring(L"Details: error ") + c.expectedCode));
    }

    // The close button: nothing to ask, so the window goes and the program ends with 0.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(running->ExitCode(kStartWaitMs), std::optional<DWORD>(0));
    const std::string log = LogText(copy.Logs());
    EXPECT_NE(log.find("[INFO] [engine] SetupWebView::Initialize called"), std::string::npos) << log;
    const size_t failure = log.find("[ERROR] [engine] WebView failed to start: 0x");
    EXPECT_NE(failure, std::string::npos) << log;
    if (c.expectedCode) {
      const std::wstring code = c.expectedCode;
      EXPECT_NE(log.find("WebView failed to start: " + std::string(code.begin(), code.end())), std::string::npos);
    }
    EXPECT_EQ(log.find("WebView navigated to start page"), std::string::npos);
  }
}

// The elevated program is started from a user's Downloads folder, where anyone may leave a DLL
// named like a system one (VRH_TEST_PLANTED_DLL marks each load with "<name>.loaded"). The
// window comes up (it uses dwmapi) and none of them is loaded.
TEST(ProgramWindow, DllsPlantedBesideTheProgramAreNeverLoaded) {
  const std::wstring planted = Env(L"VRH_TEST_PLANTED_DLL");
  ASSERT_FALSE(planted.empty()) << "VRH_TEST_PLANTED_DLL is not set";
  ProgramCopy copy(/*withLoader=*/true);
  const wchar_t* const names[] = {L"bcrypt.dll", L"dwmapi.dll", L"winhttp.dll", L"version.dll"};
  for (const wchar_t* name : names)
    ASSERT_TRUE(CopyFileW(planted.c_str(), (copy.Folder() + L"\\" + name).c_str(), FALSE));
  auto running = copy.Start();
  HWND window = ProgramCopy::WaitForWindow(*running);
  ASSERT_NE(window, nullptr) << "the program did not start beside the planted DLLs";
  std::wstring notice;
  for (int i = 0; i < 200 && notice.empty(); ++i, Sleep(50)) notice = NoticeText(window);
  EXPECT_FALSE(notice.empty());
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(running->ExitCode(kStartWaitMs), std::optional<DWORD>(0));
  for (const wchar_t* name : names) {
    const std::wstring marker = copy.Folder() + L"\\" + name + L".loaded";
    EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << std::string(name, name + wcslen(name));
  }
}

TEST(ProgramWindow, OneCopyAtATimeAndNeverBesideTheProductSetup) {
  ProgramCopy copy(false);
  auto first = copy.Start();
  HWND window = ProgramCopy::WaitForWindow(*first);
  ASSERT_NE(window, nullptr);
  auto second = copy.Start();
  // The second copy has to end by itself; 183 is the system's code for a name that already exists.
  EXPECT_EQ(second->ExitCode(kStartWaitMs), std::optional<DWORD>(183));
  // The first copy is untouched: still running, same window, still shown.
  EXPECT_FALSE(first->ExitCode(0));
  EXPECT_EQ(ProgramWindow(first->process.dwProcessId), window);
  EXPECT_TRUE(IsWindowVisible(window));
  PostMessageW(window, WM_CLOSE, 0, 0);
  // Waiting for the first copy's end matters: while it ran, its own guard would explain the next
  // 183 as well as the setup's mutex would.
  EXPECT_EQ(first->ExitCode(kStartWaitMs), std::optional<DWORD>(0));

  // The product's setup holds its mutex: no start; once it is gone the program starts again.
  HANDLE setup = CreateMutexW(nullptr, TRUE, kProductSetupGuard);
  ASSERT_NE(setup, nullptr);
  auto blocked = copy.Start();
  EXPECT_EQ(blocked->ExitCode(kStartWaitMs), std::optional<DWORD>(183));
  // Closing the last handle removes the mutex and frees its name.
  CloseHandle(setup);
  auto again = copy.Start();
  HWND next = ProgramCopy::WaitForWindow(*again);
  ASSERT_NE(next, nullptr);
  PostMessageW(next, WM_CLOSE, 0, 0);
  EXPECT_EQ(again->ExitCode(kStartWaitMs), std::optional<DWORD>(0));
}

TEST(ProgramFile, CarriesItsIconsVersionAndTheElevationManifest) {
  const std::wstring program = Env(L"VRH_TEST_PROGRAM");
  // Mapped as data only, so the program's code does not run and no elevation is needed to look
  // inside.
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << GetLastError();
  for (const int icon : {107, 108}) {
    SCOPED_TRACE(icon);
    for (const int size : {16, 32}) {
      // Loaded without LR_SHARED, so each icon has to be destroyed here.
      HANDLE image = LoadImageW(module, MAKEINTRESOURCEW(icon), IMAGE_ICON, size, size, 0);
      EXPECT_NE(image, nullptr);
      if (image) DestroyIcon(static_cast<HICON>(image));
    }
  }
  HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
  // The resource has no terminating zero, so its size sets the length. The string is a copy and
  // outlives FreeLibrary.
  const std::string manifestText(text, SizeofResource(module, manifest));
  EXPECT_NE(manifestText.find(R"(level="requireAdministrator")"), std::string::npos);
  FreeLibrary(module);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> version(size);
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, version.data()));
  wchar_t* name = nullptr;
  UINT length = 0;
  // 040904B0 selects the string table for US English in Unicode, so the version resource must
  // carry exactly that block. name points into version and is not freed on its own.
  ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                             reinterpret_cast<void**>(&name), &length));
  EXPECT_EQ(std::wstring(name), L"product-downloader.exe");
}

}  // namespace
