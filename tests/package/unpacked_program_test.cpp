// The program file handed out alone: started without a UI folder beside it, it unpacks the
// page and the WebView2 loader it carries into a fresh folder of the Windows Temp folder that
// only SYSTEM and Administrators may change, loads the loader from there, and removes the
// folder at exit; a folder a killed start left is removed by the next start. With a UI folder
// beside it nothing is unpacked. Wine neither keeps nor enforces access lists, so the folder's
// list is checked on Windows only.
//
// VRH_TEST_PROGRAM names the built program file, VRH_TEST_PAGE the page folder it carries.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "under_wine.h"

namespace {

constexpr wchar_t kWindowClass[] = L"VornhalDownloaderWebView2";
constexpr DWORD kWaitMs = 15000;

std::wstring Env(const wchar_t* name) {
  wchar_t value[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  return length && length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::wstring TempRoot() {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  return std::wstring(windows) + L"\\Temp";
}

// The program's unpacked folders now present ("<program name>-{GUID}").
std::set<std::wstring> UnpackedFolders(const std::wstring& programName) {
  std::set<std::wstring> folders;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((TempRoot() + L"\\" + programName + L"-{*}").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return folders;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.insert(TempRoot() + L"\\" + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return folders;
}

std::wstring LogText(const std::wstring& folder) {
  std::string text;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*.log").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      text += ReadAll(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return std::wstring(text.begin(), text.end());
}

HWND VisibleWindowOf(DWORD processId) {
  struct Find {
    DWORD processId;
    HWND found;
  } find{processId, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<Find*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (owner != f->processId || std::wstring(name) != kWindowClass || !IsWindowVisible(hwnd)) return TRUE;
        f->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// The built program copied alone (or beside a UI folder) into a folder of its own.
class ProgramAlone {
 public:
  explicit ProgramAlone(bool pageBeside) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    folder_ = std::wstring(temp) + L"vrh-alone-" + std::to_wstring(GetTickCount64());
    CreateDirectoryW(folder_.c_str(), nullptr);
    const std::wstring program = Env(L"VRH_TEST_PROGRAM");
    name_ = program.substr(program.find_last_of(L"/\\") + 1);
    name_ = name_.substr(0, name_.size() - 4);  // without ".exe"
    CopyFileW(program.c_str(), (folder_ + L"\\" + name_ + L".exe").c_str(), FALSE);
    if (pageBeside) CreateDirectoryW((folder_ + L"\\UI").c_str(), nullptr);
  }

  struct Running {
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
    ~Running() {
      if (!process.hProcess) return;
      if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, kWaitMs);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
    std::optional<DWORD> ExitCode(DWORD waitMs) const {
      if (WaitForSingleObject(process.hProcess, waitMs) != WAIT_OBJECT_0) return std::nullopt;
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      return code;
    }
  };

  // Started and shown (window set), or with window null when it never showed.
  std::unique_ptr<Running> Start() const {
    SetEnvironmentVariableW(L"VRH_LOG_DIR", (folder_ + L"\\logs").c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    auto running = std::make_unique<Running>();
    std::wstring commandLine = L"\"" + folder_ + L"\\" + name_ + L".exe\"";
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(), &startup,
                        &running->process)) {
      ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
      running->process = {};
      return running;
    }
    for (DWORD waited = 0; waited < kWaitMs && !running->window; waited += 50, Sleep(50)) {
      running->window = VisibleWindowOf(running->process.dwProcessId);
      if (running->ExitCode(0)) break;
    }
    return running;
  }

  // Closes the window (no page runs under Wine, so it goes at once) and waits for the exit code.
  static std::optional<DWORD> Close(Running& running) {
    PostMessageW(running.window, WM_CLOSE, 0, 0);
    return running.ExitCode(kWaitMs);
  }

  const std::wstring& name() const { return name_; }
  std::wstring Logs() const { return folder_ + L"\\logs"; }

 private:
  std::wstring folder_;
  std::wstring name_;
};

std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// "P" when the list is protected, then each entry as "<SID>:<mask>:<flags>".
std::wstring AccessListOf(const std::wstring& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return L"unreadable";
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  std::wstring text = (control & SE_DACL_PROTECTED) ? L"P" : L"";
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    text += L" " + SidText(&ace->SidStart) + L":" + std::to_wstring(ace->Mask) + L":" +
            std::to_wstring(ace->Header.AceType) + L"/" +
            std::to_wstring(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
  }
  LocalFree(descriptor);
  return text;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(UnpackedProgram, AloneItServesItsPageAndLoaderFromAFolderOnlyAdministratorsMayChangeAndRemovesIt) {
  ProgramAlone program(false);
  const auto before = UnpackedFolders(program.name());
  auto running = program.Start();
  ASSERT_NE(running->window, nullptr);

  std::set<std::wstring> added;
  for (const auto& folder : UnpackedFolders(program.name())) {
    if (!before.count(folder)) added.insert(folder);
  }
  ASSERT_EQ(added.size(), 1u);
  const std::wstring folder = *added.begin();
  const std::wstring page = Env(L"VRH_TEST_PAGE");
  for (const wchar_t* file : {L"index.html", L"style.css", L"product.json"}) {
    SCOPED_TRACE(Narrow(file));
    EXPECT_EQ(ReadAll(folder + L"\\UI\\" + file), ReadAll(page + L"\\" + file));
  }
  EXPECT_FALSE(ReadAll(folder + L"\\WebView2Loader.dll").empty());

  // SYSTEM and Administrators with full access (0x1F01FF), inherited by files and folders
  // below, nothing from the parent. Wine neither keeps nor enforces access lists (it reports
  // one made up from the Unix mode bits), so this shows on Windows only.
  if (!RunningUnderWine()) {
    EXPECT_EQ(Narrow(AccessListOf(folder)), "P S-1-5-18:2032127:0/3 S-1-5-32-544:2032127:0/3");
    const std::wstring inside = AccessListOf(folder + L"\\UI\\index.html");
    EXPECT_NE(inside.find(L"S-1-5-18:2032127"), std::wstring::npos) << Narrow(inside);
    EXPECT_NE(inside.find(L"S-1-5-32-544:2032127"), std::wstring::npos) << Narrow(inside);
    EXPECT_EQ(inside.find(L"S-1-5-32-545"), std::wstring::npos) << Narrow(inside);  // no Users entry
  }

  // While the program runs its folder can be neither removed nor renamed.
  const HANDLE probe = CreateFileW(folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_EQ(probe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);

  EXPECT_EQ(ProgramAlone::Close(*running), std::optional<DWORD>(0));
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "left behind: " << Narrow(folder);
  // No runtime under Wine: the loader was found and loaded (0x8007007E would say it was not),
  // and it reported the missing runtime.
  const std::wstring log = LogText(program.Logs());
  EXPECT_NE(log.find(L"WebView failed to start: 0x"), std::wstring::npos) << Narrow(log);
  EXPECT_EQ(log.find(L"0x8007007E"), std::wstring::npos) << Narrow(log);
}

TEST(UnpackedProgram, AFolderLeftByAKilledStartGoesAtTheNextStart) {
  ProgramAlone program(false);
  const auto before = UnpackedFolders(program.name());
  std::wstring left;
  {
    auto killed = program.Start();
    ASSERT_NE(killed->window, nullptr);
    for (const auto& folder : UnpackedFolders(program.name())) {
      if (!before.count(folder)) left = folder;
    }
    TerminateProcess(killed->process.hProcess, 9);
    WaitForSingleObject(killed->process.hProcess, kWaitMs);
  }
  ASSERT_FALSE(left.empty());
  ASSERT_NE(GetFileAttributesW(left.c_str()), INVALID_FILE_ATTRIBUTES);

  auto next = program.Start();
  ASSERT_NE(next->window, nullptr);
  EXPECT_EQ(GetFileAttributesW(left.c_str()), INVALID_FILE_ATTRIBUTES) << Narrow(left);
  EXPECT_EQ(UnpackedFolders(program.name()).size(), before.size() + 1);  // its own
  EXPECT_EQ(ProgramAlone::Close(*next), std::optional<DWORD>(0));
  EXPECT_EQ(UnpackedFolders(program.name()), before);
}

TEST(UnpackedProgram, ASecondStartLeavesTheRunningCopysFolderAlone) {
  ProgramAlone program(false);
  const auto before = UnpackedFolders(program.name());
  auto first = program.Start();
  ASSERT_NE(first->window, nullptr);
  const auto running = UnpackedFolders(program.name());
  ASSERT_EQ(running.size(), before.size() + 1);

  // The second copy sweeps for abandoned folders, then meets the first copy's guard.
  auto second = program.Start();
  EXPECT_EQ(second->ExitCode(kWaitMs), std::optional<DWORD>(183));
  EXPECT_EQ(UnpackedFolders(program.name()), running);
  for (const auto& folder : running) {
    if (!before.count(folder)) {
      EXPECT_FALSE(ReadAll(folder + L"\\UI\\index.html").empty());
      EXPECT_FALSE(ReadAll(folder + L"\\WebView2Loader.dll").empty());
    }
  }
  EXPECT_EQ(ProgramAlone::Close(*first), std::optional<DWORD>(0));
  EXPECT_EQ(UnpackedFolders(program.name()), before);
}

TEST(UnpackedProgram, AUiFolderBesideTheProgramWinsAndNothingIsUnpacked) {
  ProgramAlone program(true);
  const auto before = UnpackedFolders(program.name());
  auto running = program.Start();
  ASSERT_NE(running->window, nullptr);
  EXPECT_EQ(UnpackedFolders(program.name()), before);
  EXPECT_EQ(ProgramAlone::Close(*running), std::optional<DWORD>(0));
  // Without a loader beside it, none is found.
  EXPECT_NE(LogText(program.Logs()).find(L"WebView failed to start: 0x8007007E"), std::wstring::npos);
}

}  // namespace
