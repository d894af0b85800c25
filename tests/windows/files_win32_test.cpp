/*
 * Exercises the platform file layer against real files and folders on Windows: the partial file
 * that takes its name on Keep, appending, the owner-only read, output files and folders opened
 * below a held folder, and tree removal. Tests that touch the disk do so mostly in a TestFolder of
 * their own and look at the result through Exists, Names and ReadText, separately from the object
 * under test. Object lifetime is part of what is tested: the inner braces decide when a partial
 * file is dropped, and a held folder resists a move only while its object lives. Links and Wine
 * get special handling, since some checks need real Windows behaviour.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "junction.h"
#include "platform/append_file.h"
#include "platform/folder_tree.h"
#include "platform/output_file.h"
#include "platform/owner_only_file.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_path.h"
#include "platform/writable_file.h"
#include "test_folder.h"
#include "tests/support/error_value_print.h"
#include "wine_check.h"

namespace {

// True for a file or a folder. A failed attribute query for whatever reason reads as absent, so a
// path the process may not query also gives false.
bool Exists(const std::string& path) {
  return GetFileAttributesW(platform::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names in folder, "." and ".." left out.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(platform::WidePath(folder + "/*").c_str(), &found);
  // An empty list therefore means either an empty folder or one that could not be searched.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = platform::WideToUtf8(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  // An unclosed search handle can keep the folder in use and get in the way of its later removal.
  FindClose(search);
  return names;
}

// Three lives of a partial file: kept over an existing file, dropped without Keep, and kept after
// its folder has gone. Each runs in its own block, so the object is destroyed before the checks
// that follow it.
TEST(WritableFileWin32, WrittenBesideUnderAHiddenNameAndKeptOrRemoved) {
  TestFolder folder;
  const std::string kept = folder / "caf\xC3\xA9.zip";
  WriteText(kept, "old contents that are longer");
  ErrorValue error;
  {
    auto file = platform::CreateWritableFile(kept, error);
    ASSERT_TRUE(file) << error.code;
    EXPECT_EQ(file->Write("new", 3).code, 0u);
    // Until Keep the real name holds what it held.
    EXPECT_EQ(ReadText(kept), "old contents that are longer");
    const std::vector<std::string> names = Names(folder.path());
    // Exactly two entries: the untouched original and the partial file. Their order depends on the
    // file system, so the next line picks whichever is not the original.
    ASSERT_EQ(names.size(), 2u);
    const std::string partial = names[0] == "caf\xC3\xA9.zip" ? names[1] : names[0];
    // rfind with position 0 is a prefix test. The partial name is a dot, the full final name,
    // another dot, something variable, then ".part".
    EXPECT_EQ(partial.rfind(".caf\xC3\xA9.zip.", 0), 0u) << partial;
    EXPECT_TRUE(partial.ends_with(".part")) << partial;
    // Keep has to replace the file already there. The old text is longer than "new", so leftover
    // bytes would show up in the read after the block.
    EXPECT_EQ(file->Keep().code, 0u);
  }
  EXPECT_EQ(ReadText(kept), "new");
  EXPECT_EQ(Names(folder.path()).size(), 1u);

  const std::string dropped = folder / "dropped.zip";
  {
    auto file = platform::CreateWritableFile(dropped, error);
    ASSERT_TRUE(file);
    // No Keep follows, so leaving the block must delete the partial file and never create
    // dropped.zip.
    EXPECT_EQ(file->Write("x", 1).code, 0u);
  }
  EXPECT_FALSE(Exists(dropped));
  EXPECT_EQ(Names(folder.path()).size(), 1u);  // the partial file went with the object

  // The folder goes before the file takes its name: nothing is left, the code says why.
  const std::string gone = folder / "gone";
  ASSERT_TRUE(platform::MakePrivateFolder(gone).ok());
  {
    auto file = platform::CreateWritableFile(gone + "/x.zip", error);
    ASSERT_TRUE(file);
    // Closing ends the writing but not the choice between keeping and dropping: Keep is still
    // called on this object below.
    EXPECT_EQ(file->Close().code, 0u);
    EXPECT_TRUE(platform::RemoveFolderTree(gone).ok()) << "an open partial file must not keep its folder";
    const ErrorValue keep = file->Keep();
    // Either code is accepted, because Windows may report the lost file or the lost folder above
    // it.
    EXPECT_TRUE(keep.code == ERROR_FILE_NOT_FOUND || keep.code == ERROR_PATH_NOT_FOUND) << keep.code;
    EXPECT_EQ(keep.kind, ErrorKind::kSystem);
    EXPECT_EQ(keep.system, keep.code) << "the code is GetLastError's own";
  }
  // The parent folder is not created on demand. The call yields a null file and puts the reason in
  // error.
  EXPECT_FALSE(platform::CreateWritableFile(folder / "missing/x.zip", error));
  EXPECT_EQ(error.code, 3u);

  EXPECT_TRUE(platform::RemoveFile(kept).ok());
  EXPECT_FALSE(Exists(kept));
  EXPECT_TRUE(platform::RemoveFile(kept).ok());  // already gone
}

TEST(AppendFileWin32, AppendsAcrossOpens) {
  TestFolder folder;
  const std::string path = folder / "log.txt";
  for (const char* line : {"one\n", "two\n"}) {
    // A new object for each line, destroyed at the end of the pass. The second Open must therefore
    // continue after "one" instead of truncating the file.
    platform::AppendFile file;
    ASSERT_TRUE(file.Open(path).ok());
    EXPECT_TRUE(file.Write(line).ok());
  }
  EXPECT_EQ(ReadText(path), "one\ntwo\n");
  platform::AppendFile folderAsFile;
  // A failed Open leaves the object closed, and a Write on it must report an error instead of
  // appearing to succeed.
  EXPECT_FALSE(folderAsFile.Open(folder.path()).ok());
  EXPECT_FALSE(folderAsFile.IsOpen());
  EXPECT_FALSE(folderAsFile.Write("x").ok());
}

TEST(OwnerOnlyFileWin32, ReadOnlyInsideTheUsersProfile) {
  TestFolder folder;  // the temporary folder lies in the profile
  const std::string secret = folder / "webhook.txt";
  WriteText(secret, "https://example.invalid/hook");
  std::string text;
  EXPECT_EQ(platform::ReadOwnerOnlyFile(secret, 100, text), platform::SecretFileStatus::kRead);
  EXPECT_EQ(text, "https://example.invalid/hook");
  // The text is longer than 5 bytes, so the limit gives its own status and not a shortened read.
  EXPECT_EQ(platform::ReadOwnerOnlyFile(secret, 5, text), platform::SecretFileStatus::kTooLarge);
  EXPECT_EQ(platform::ReadOwnerOnlyFile(folder / "missing", 100, text), platform::SecretFileStatus::kUnreadable);
  EXPECT_EQ(platform::ReadOwnerOnlyFile(folder.path(), 100, text), platform::SecretFileStatus::kUnreadable);

  // The Windows folder is shared by every user.
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::string shared = platform::ForwardSlashes(platform::WideToUtf8(windows)) + "/vrh-test-secret.txt";
  WriteText(shared, "x");
  // An account without rights to the Windows folder cannot create this file. The check then has
  // nothing to read and is passed over.
  if (Exists(shared)) {
    EXPECT_EQ(platform::ReadOwnerOnlyFile(shared, 100, text), platform::SecretFileStatus::kNotOwnerOnly);
    platform::RemoveFile(shared);
  }
}

TEST(OutputFileWin32, WritesBelowTheHeldFolderOnly) {
  TestFolder folder;
  platform::OutputFolder destination;
  ASSERT_TRUE(destination.Open(folder.path()).ok());
  platform::OutputFolder sub;
  // MakeIn works from an open parent object and takes a single name, so the levels are built one
  // at a time. OpenBelow then walks the same two levels in one call.
  ASSERT_TRUE(sub.MakeIn(destination, "sub").ok());
  platform::OutputFolder deeper;
  ASSERT_TRUE(deeper.MakeIn(sub, "deeper").ok());
  platform::OutputFolder again;
  EXPECT_TRUE(again.MakeIn(sub, "deeper").ok());  // exists: fine
  platform::OutputFolder walked;
  ASSERT_TRUE(walked.OpenBelow(destination, "sub/deeper").ok());

  platform::OutputFile file;
  ASSERT_TRUE(file.Open(walked, "caf\xC3\xA9.txt").ok());
  EXPECT_TRUE(file.Write("data", 4).ok());
  // Unix permission bits have to be accepted here without an error, so that callers need no
  // Windows case.
  EXPECT_TRUE(file.SetMode(0755).ok());
  EXPECT_TRUE(file.Close().ok());
  EXPECT_EQ(ReadText(folder / "sub/deeper/caf\xC3\xA9.txt"), "data");

  // Files and new folders take one name; walks take names joined by "/" that stay below.
  for (const char* name : {"", ".", "..", "../escape.txt", "sub/x.txt", "sub\\x.txt", "/abs.txt", "\\abs.txt",
                           "C:escape.txt", "C:/escape.txt", "file.txt:stream"}) {
    // Each name is tried as a file and as a folder, since both must refuse empty names, dot names,
    // separators, drive prefixes and stream suffixes. A refusal must also carry a nonzero code.
    platform::OutputFile refused;
    EXPECT_FALSE(refused.Open(destination, name).ok()) << name;
    platform::OutputFolder refusedFolder;
    const ErrorValue made = refusedFolder.MakeIn(destination, name);
    EXPECT_FALSE(made.ok()) << name;
    EXPECT_NE(made.code, 0u) << name;
  }
  for (const char* relative : {"", "..", "sub/../..", "sub/../../escape", "/abs", "C:", "sub/missing"}) {
    // "sub/missing" stays below the folder but does not exist: OpenBelow only opens and does not
    // create. After a refusal the object must stay closed, with no handle to a level reached on
    // the way.
    platform::OutputFolder refused;
    EXPECT_FALSE(refused.OpenBelow(destination, relative).ok()) << relative;
    EXPECT_FALSE(refused.IsOpen()) << relative;
  }
  platform::OutputFile onFolder;
  const ErrorValue onFolderOpened = onFolder.Open(destination, "sub");
  EXPECT_FALSE(onFolderOpened.ok());
  EXPECT_NE(onFolderOpened.code, 0u);

  EXPECT_TRUE(platform::DeletePlainFileBelow(destination, "sub/deeper/caf\xC3\xA9.txt").ok());
  EXPECT_FALSE(Exists(folder / "sub/deeper/caf\xC3\xA9.txt"));
  // Success here means only that no plain file was left to delete, so the folder must be checked
  // separately.
  EXPECT_TRUE(platform::DeletePlainFileBelow(destination, "sub").ok());  // a folder is left alone
  EXPECT_TRUE(Exists(folder / "sub"));

  platform::OutputFolder notAFolder;
  WriteText(folder / "plain", "x");
  EXPECT_FALSE(notAFolder.Open(folder / "plain").ok());
  platform::OutputFolder fileInTheWay;
  EXPECT_FALSE(fileInTheWay.MakeIn(destination, "plain").ok());
}

// Names the "\\?\" form would create but no ordinary program (the installer) could open back.
TEST(OutputFileWin32, NamesWindowsCannotHoldAreRefused) {
  TestFolder folder;
  platform::OutputFolder destination;
  ASSERT_TRUE(destination.Open(folder.path()).ok());
  for (const char* name : {"CON",       "con.txt", "NUL",    "nul.tar.gz",  "AUX.txt",  "PRN",     "COM1",
                           "lpt9.log",  "LPT1",    "CONIN$", "conout$.txt", "NUL .txt", "a.",      "a.txt ",
                           "tab\tname", "q?.txt",  "a<b",    "a|b",         "star*",    "quote\"d"}) {
    platform::OutputFile file;
    // Compares the whole ErrorValue, so code, system code and kind must all match a real Windows
    // invalid name error.
    EXPECT_EQ(file.Open(destination, name), (ErrorValue{ERROR_INVALID_NAME, ERROR_INVALID_NAME, ErrorKind::kSystem}))
        << name;
    platform::OutputFolder made;
    EXPECT_FALSE(made.MakeIn(destination, name).ok()) << name;
  }
  // A refusal must come before anything is created; an entry left behind by any of the names would
  // appear here.
  EXPECT_TRUE(Names(folder.path()).empty());
  // Names that merely begin like a device are ordinary.
  for (const char* name : {"CONSOLE.txt", "COM10", "LPT0", "nul_x", "con-fig", ".hidden", "a.b.c"}) {
    platform::OutputFile file;
    // Device matching must cover the whole stem: "COM10" has a digit too many and "CONSOLE" goes
    // on after "CON", so both are allowed.
    EXPECT_TRUE(file.Open(destination, name).ok()) << name;
  }
}

// One entry may not write into another's file through a name that differs only in letter case
// or through its short 8.3 name: the earlier file keeps its bytes.
TEST(OutputFileWin32, CaseTwinsAndShortNamesDoNotReachAnotherFile) {
  TestFolder folder;
  platform::OutputFolder destination;
  ASSERT_TRUE(destination.Open(folder.path()).ok());
  platform::OutputFile first;
  ASSERT_TRUE(first.Open(destination, "Setup Long Name.exe").ok());
  ASSERT_TRUE(first.Write("first", 5).ok());
  ASSERT_TRUE(first.Close().ok());
  platform::OutputFolder data;
  ASSERT_TRUE(data.MakeIn(destination, "Data Folder").ok());

  wchar_t shortPath[MAX_PATH];
  ASSERT_NE(GetShortPathNameW(platform::WidePath(folder / "Setup Long Name.exe").c_str(), shortPath, MAX_PATH), 0u);
  // Keeps only what follows the last backslash, because Open takes a single name and not a path.
  const std::string shortName = platform::WideToUtf8(std::wcsrchr(shortPath, L'\\') + 1);
  // On a volume that makes no short names, Windows returns the long one. The loop would then
  // reopen the same entry instead of a twin, so the test stops here.
  ASSERT_NE(shortName, "Setup Long Name.exe");
  for (const std::string& name : {std::string("SETUP LONG NAME.EXE"), std::string("setup long name.exe"), shortName}) {
    platform::OutputFile twin;
    // All three spellings lead Windows to the existing file. Open must notice that the stored name
    // differs from the one asked for and refuse before touching the bytes.
    EXPECT_EQ(twin.Open(destination, name).code, static_cast<uint32_t>(ERROR_FILE_EXISTS)) << name;
  }
  EXPECT_EQ(ReadText(folder / "Setup Long Name.exe"), "first");
  platform::OutputFolder folderTwin;
  EXPECT_EQ(folderTwin.MakeIn(destination, "DATA FOLDER").code, static_cast<uint32_t>(ERROR_FILE_EXISTS));
  // The same name again is the same entry written once more, as on Linux.
  platform::OutputFile again;
  EXPECT_TRUE(again.Open(destination, "Setup Long Name.exe").ok());
  platform::OutputFolder sameFolder;
  EXPECT_TRUE(sameFolder.MakeIn(destination, "Data Folder").ok());
}

TEST(OutputFileWin32, MovedFolderKeepsItsHandleAndTheMovedFromIsEmpty) {
  TestFolder folder;
  platform::OutputFolder destination;
  ASSERT_TRUE(destination.Open(folder.path()).ok());
  platform::OutputFolder moved(std::move(destination));
  // Ownership of the handle passes to moved, so the source must report closed; otherwise two
  // objects would close one handle.
  EXPECT_FALSE(destination.IsOpen());
  ASSERT_TRUE(moved.IsOpen());
  platform::OutputFile file;
  EXPECT_TRUE(file.Open(moved, "after-move.txt").ok());
  moved.Close();
  EXPECT_FALSE(moved.IsOpen());
}

TEST(OutputFileWin32, DiskFullCodesAndTheirText) {
  // Several system codes mean the space has run out, and each must be recognised. Access denied
  // stands for the ordinary failures that must not be.
  for (const uint32_t code : {112u, 39u, 1295u})
    EXPECT_TRUE(platform::IsDiskFullError(SystemError(code, code))) << code;
  EXPECT_FALSE(platform::IsDiskFullError(SystemError(ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED)));
  const std::string text = platform::ErrorText(SystemError(ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED));
  EXPECT_FALSE(text.empty());
  // Windows ends its system messages with a line break, which ErrorText has to strip so the text
  // can sit inside a sentence or log line.
  EXPECT_NE(text.back(), '\n');
  uint64_t free = 0;
  TestFolder folder;
  EXPECT_TRUE(platform::AvailableBytes(folder.path(), free));
  EXPECT_GT(free, 0u);
}

TEST(OutputFileWin32, HeldFolderCannotBeMovedAway) {
  TestFolder folder;
  ASSERT_TRUE(platform::MakePrivateFolder(folder / "held").ok());
  platform::OutputFolder destination;
  ASSERT_TRUE(destination.Open(folder / "held").ok());
  // The move must fail because destination is still open at this point. Closing it earlier would
  // remove what the test checks.
  EXPECT_FALSE(MoveFileW(platform::WidePath(folder / "held").c_str(), platform::WidePath(folder / "moved").c_str()));
}

TEST(FolderTreeWin32, RemovesEverythingBelowAndToleratesMissing) {
  TestFolder folder;
  const std::string tree = folder / "tree";
  // Creates the missing levels tree and a as well as b, which gives the removal nested folders to
  // work through.
  ASSERT_TRUE(platform::MakePrivateFolder(tree + "/a/b").ok());
  WriteText(tree + "/a/b/file.txt", "x");
  WriteText(tree + "/readonly.txt", "x");
  // Windows refuses to delete a read-only file, so RemoveFolderTree has to deal with the attribute
  // to empty the tree.
  SetFileAttributesW(platform::WidePath(tree + "/readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(platform::IsFolder(tree));
  EXPECT_FALSE(platform::IsFolder(tree + "/readonly.txt"));

  EXPECT_TRUE(platform::RemoveFolderTree(tree).ok());
  EXPECT_FALSE(Exists(tree));
  EXPECT_FALSE(platform::IsFolder(tree));
  // Removal is repeatable: a tree that is already gone counts as success, and so does a path whose
  // parent never existed.
  EXPECT_TRUE(platform::RemoveFolderTree(tree).ok());
  EXPECT_TRUE(platform::RemoveFolderTree(folder / "missing/deeper").ok());
}

TEST(FolderTreeWin32, LinkedFolderIsRemovedButNotEntered) {
  TestFolder folder;
  const std::string outside = folder / "outside";
  ASSERT_TRUE(platform::MakePrivateFolder(outside).ok());
  WriteText(outside + "/precious.txt", "keep me");
  const std::string tree = folder / "tree";
  ASSERT_TRUE(platform::MakePrivateFolder(tree).ok());
  if (!MakeFolderLink(platform::WidePath(tree + "/link"), platform::WidePath(outside))) {
    GTEST_SKIP() << "no junction or folder link can be made here (Windows-only)";
  }
  // Proves the link really leads outside. Without this, the file surviving the removal would show
  // nothing.
  ASSERT_EQ(ReadText(tree + "/link/precious.txt"), "keep me");
  EXPECT_TRUE(platform::IsFolder(tree + "/link"));  // followed when asked what it is

  // The last level of a private folder, and a held output folder, must be real folders.
  EXPECT_FALSE(platform::MakePrivateFolder(tree + "/link").ok());
  platform::OutputFolder destination;
  EXPECT_FALSE(destination.Open(tree + "/link").ok());
  platform::OutputFolder parent;
  ASSERT_TRUE(parent.Open(tree).ok());
  platform::OutputFolder level;
  EXPECT_FALSE(level.MakeIn(parent, "link").ok());
  EXPECT_FALSE(level.OpenBelow(parent, "link").ok());

  // The code is only stored here, so the check that matters most, the outside file surviving, also
  // runs under Wine before the skip below.
  const uint32_t removed = platform::RemoveFolderTree(tree).code;
  EXPECT_EQ(ReadText(outside + "/precious.txt"), "keep me");
  if (RunningUnderWine()) GTEST_SKIP() << "Wine cannot remove its Unix link with RemoveDirectoryW (Windows-only)";
  EXPECT_EQ(removed, 0u);
  EXPECT_FALSE(Exists(tree));
}

}  // namespace
