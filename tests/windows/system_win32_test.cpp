#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <regex>

#include "platform/local_time.h"
#include "platform/system.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_path.h"
#include "test_folder.h"

namespace {

TEST(WideText, RoundTripsAndEmptyStaysEmpty) {
  for (const char* text : {"", "abc", "caf\xC3\xA9", "\xF0\x9F\x93\xA6 box", "C:/Users/J\xC3\xBCrgen"}) {
    EXPECT_EQ(platform::WideToUtf8(platform::Utf8ToWide(text)), text);
  }
  EXPECT_EQ(platform::Utf8ToWide("caf\xC3\xA9"), L"caf\u00E9");
  // The character lies above U+FFFF, so its four UTF-8 bytes become two UTF-16 units.
  EXPECT_EQ(platform::Utf8ToWide("\xF0\x9F\x93\xA6").size(), 2u);  // one surrogate pair
}

TEST(WinPath, BothSeparatorsAndTheLongForm) {
  EXPECT_EQ(platform::WidePath("C:/a\\b/c"), L"C:\\a\\b\\c");
  // At 303 characters this path is beyond MAX_PATH, which is 260, so WidePath has to add the
  // prefix that it leaves off the short path above.
  const std::string deep = "C:/" + std::string(300, 'x');
  EXPECT_EQ(platform::WidePath(deep), L"\\\\?\\C:\\" + std::wstring(300, L'x'));
  // Only plain paths take the prefix: it would keep "." and ".." as names.
  EXPECT_EQ(platform::WideTreePath("C:/a/../b"), L"C:\\a\\..\\b");
  // WideTreePath adds the prefix even to a short absolute path. For a network path, "UNC\" takes
  // the place of the two leading slashes; a relative path cannot carry the prefix at all.
  EXPECT_EQ(platform::WideTreePath("C:/a/b"), L"\\\\?\\C:\\a\\b");
  EXPECT_EQ(platform::WideTreePath("//server/share/x"), L"\\\\?\\UNC\\server\\share\\x");
  EXPECT_EQ(platform::WideTreePath("relative/x"), L"relative\\x");
}

TEST(SystemWin32, TempFolderIsTheSystemsInTheStoredForm) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  ASSERT_GT(length, 0u);
  // The length returned leaves out the terminating null, so the view covers just the path.
  std::string expected = platform::ForwardSlashes(platform::WideToUtf8(std::wstring_view(buffer, length)));
  expected.pop_back();  // the trailing separator
  const std::string folder = platform::TempFolder();
  EXPECT_EQ(folder, expected);
  EXPECT_EQ(folder.find('\\'), std::string::npos);
}

TEST(SystemWin32, GuidTextIsTheRegistryForm) {
  const std::string first = platform::NewGuidText();
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
      << first;
  EXPECT_NE(first, platform::NewGuidText());
}

TEST(SystemWin32, ProgramPathNamesThisTestProgram) {
  const std::string path = platform::ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_NE(GetFileAttributesW(platform::WidePath(path).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(path.substr(path.size() - 4), ".exe");
  EXPECT_EQ(path.find('\\'), std::string::npos) << path;  // the stored form, as the page is told it
}

TEST(SystemWin32, EnvironmentTellsUnsetFromEmptyAndKeepsLongValues) {
  // The process id makes it unlikely that the variable was inherited, which the first check
  // depends on.
  const std::string name = "VRH_TEST_ENV_" + std::to_string(GetCurrentProcessId());
  const std::wstring wideName = platform::Utf8ToWide(name);
  EXPECT_FALSE(platform::GetEnv(name).has_value());
  // With the terminator, 63 characters need 64 wide units and 64 need 65, so the pair falls on
  // both sides of a round buffer size.
  for (const std::string& value : {std::string(), std::string("caf\xC3\xA9"), std::string(63, 'v'),
                                  std::string(64, 'v'), std::string(5000, 'w')}) {
    ASSERT_TRUE(SetEnvironmentVariableW(wideName.c_str(), platform::Utf8ToWide(value).c_str()));
    const auto got = platform::GetEnv(name);
    ASSERT_TRUE(got.has_value()) << value.size();
    EXPECT_EQ(*got, value);
  }
  // A null value deletes the variable, whereas the empty string in the loop stored an empty one;
  // GetEnv must tell the two apart.
  SetEnvironmentVariableW(wideName.c_str(), nullptr);
  EXPECT_FALSE(platform::GetEnv(name).has_value());
}

TEST(SystemWin32, PrivateFolderIsMadeLevelByLevel) {
  TestFolder folder;
  EXPECT_TRUE(platform::MakePrivateFolder(folder / "a\\b/c/").ok());
  EXPECT_TRUE(platform::MakePrivateFolder(folder / "a/b/c").ok());  // existing is fine
  const DWORD attributes = GetFileAttributesW(platform::WidePath(folder / "a/b/c").c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));

  const std::string file = folder / "plain";
  CloseHandle(CreateFileW(platform::WidePath(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  EXPECT_FALSE(platform::MakePrivateFolder(file).ok());
  EXPECT_FALSE(platform::MakePrivateFolder(file + "/below").ok());
  EXPECT_FALSE(platform::MakePrivateFolder("").ok());
}

TEST(LocalTimeWin32, AgreesWithGetLocalTime) {
  SYSTEMTIME before{};
  GetLocalTime(&before);
  const platform::LocalDateTime now = platform::ToLocalDateTime(std::chrono::system_clock::now());
  // Whole minutes compared: the two readings may straddle a second, rarely a minute.
  EXPECT_EQ(now.year, before.wYear);
  EXPECT_EQ(now.month, before.wMonth);
  EXPECT_EQ(now.day, before.wDay);
  // Minutes since midnight: 14:07 gives 14 * 60 + 7 = 847 on both sides.
  EXPECT_EQ(now.hour * 60 + now.minute, before.wHour * 60 + before.wMinute);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
}

}  // namespace
