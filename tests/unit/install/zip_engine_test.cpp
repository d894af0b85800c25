#include "install/zip_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <future>
#include <thread>

#include "platform/zip_reader.h"
#include "tests/support/zip_fixture.h"

namespace fs = std::filesystem;
using fixture::Entry;

namespace {

struct RunReplies {
  std::vector<ActionResult> progress;
  ActionResult complete;
};

// Whether the engine's worker ends within the limit: a run that hangs fails its test instead
// of holding up the whole suite.
bool StopsWithin(const ZipEngine& engine, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (engine.running.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs one engine to its completion. The hook sees every progress report on the worker.
RunReplies Extract(const std::string& archive, const std::string& destination,
            std::vector<std::string> archiveFolders = {},
            std::function<void(ZipEngine&, const ActionResult&)> hook = {},
            std::optional<std::chrono::milliseconds> reportInterval = std::nullopt) {
  auto engine = std::make_shared<ZipEngine>();
  if (reportInterval) engine->progressRules.interval = *reportInterval;
  auto run = std::make_shared<RunReplies>();
  // Shared with the worker, which may still answer after a run that took too long.
  auto done = std::make_shared<std::promise<void>>();
  engine->archiveFolders = std::move(archiveFolders);
  ZipEngine* raw = engine.get();
  engine->onProgress = [run, raw, hook](const ActionResult& record) {
    run->progress.push_back(record);
    if (hook) hook(*raw, record);
  };
  engine->onComplete = [run, done](const ActionResult& record) {
    run->complete = record;
    done->set_value();
  };
  EXPECT_TRUE(engine->Start(archive, destination, "cb-1"));
  EXPECT_EQ(done->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(StopsWithin(*engine));
  return *run;
}

#ifndef _WIN32  // permission bits: Windows files take the access of their folder
uint32_t ModeOf(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode;
}
#endif

class ZipEngineTest : public ::testing::Test {
 protected:
  fixture::TempDir root;
  std::string archive = root / "setup.zip";
  std::string destination = root / "dest";
};

TEST_F(ZipEngineTest, UnreadableArchivesCompleteWithResult2AndNothingElse) {
  struct Case {
    const char* label;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}},
      {"empty file", [](const std::string& p) { fixture::WriteFile(p, ""); }},
      {"shorter than an end record", [](const std::string& p) { fixture::WriteFile(p, "PK\x05\x06short"); }},
      {"not a zip", [](const std::string& p) { fixture::WriteFile(p, fixture::TextData(4096)); }},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = root / (std::string("case-") + c.label);
    c.make(path);
    const RunReplies run = Extract(path, destination);
    EXPECT_TRUE(run.progress.empty());
    EXPECT_EQ(run.complete.result, 2u);
    EXPECT_EQ(run.complete.message, "Error reading file, can not extract installation");
    EXPECT_EQ(run.complete.cbid, "cb-1");
    EXPECT_EQ(run.complete.jsp, "onUnZipProgress");
    EXPECT_FALSE(fs::exists(destination));
  }
}

TEST_F(ZipEngineTest, ArchiveWithoutEntriesSucceedsWithoutMakingTheFolder) {
  fixture::WriteFile(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  const RunReplies run = Extract(archive, destination);
  EXPECT_TRUE(run.progress.empty());
  EXPECT_EQ(run.complete.result, 0u);
  EXPECT_EQ(run.complete.message, destination);
  EXPECT_EQ(run.complete.todo, 0u);
  EXPECT_FALSE(fs::exists(destination));
}

TEST_F(ZipEngineTest, FoldersAndEmptyFilesOnlyGiveNoProgress) {
  ASSERT_TRUE(fixture::WriteArchive(archive, {
      {.name = "top", .folder = true},
      {.name = "top/empty.txt"},
      {.name = "deep/er/still-empty.bin", .deflate = false},
      {.name = "attrfolder", .dosAttributes = 0x10},
  }));
  const RunReplies run = Extract(archive, destination);
  EXPECT_TRUE(run.progress.empty());
  EXPECT_EQ(run.complete.result, 0u);
  EXPECT_EQ(run.complete.todo, 0u);
  EXPECT_TRUE(fs::is_directory(destination + "/top"));
  EXPECT_TRUE(fs::is_regular_file(destination + "/top/empty.txt"));
  EXPECT_EQ(fs::file_size(destination + "/deep/er/still-empty.bin"), 0u);
  // Known as a folder only through its attribute.
  EXPECT_TRUE(fs::is_directory(destination + "/attrfolder"));
}

TEST_F(ZipEngineTest, StoredAndDeflatedEntriesComeOutByteForByte) {
  const std::string text = fixture::TextData(300000, 3);
  const std::string noise = fixture::NoiseData(700000, 4);
  ASSERT_TRUE(fixture::WriteArchive(archive, {
      {.name = "stored.txt", .data = text, .deflate = false},
      {.name = "deflated.txt", .data = text},
      {.name = "sub/noise.bin", .data = noise},
      {.name = "sub/noise-stored.bin", .data = noise, .deflate = false},
  }));
  const RunReplies run = Extract(archive, destination);
  EXPECT_EQ(run.complete.result, 0u);
  EXPECT_EQ(run.complete.message, destination);
  EXPECT_EQ(run.complete.todo, 2 * text.size() + 2 * noise.size());
  EXPECT_EQ(run.complete.done, run.complete.todo);
  EXPECT_EQ(fixture::ReadFile(destination + "/stored.txt"), text);
  EXPECT_EQ(fixture::ReadFile(destination + "/deflated.txt"), text);
  EXPECT_EQ(fixture::ReadFile(destination + "/sub/noise.bin"), noise);
  EXPECT_EQ(fixture::ReadFile(destination + "/sub/noise-stored.bin"), noise);
  // The extraction folder is private.
#ifndef _WIN32
  EXPECT_EQ(ModeOf(destination) & 0777, 0700u);
#endif
}

// More entries than the engine keeps on the lanes, behind one that takes far longer: results
// are taken in batches, yet every file is whole and the reports only grow.
TEST_F(ZipEngineTest, ManySmallEntriesBehindALargeOneComeOutWholeAndInOrder) {
  const std::string large = fixture::NoiseData(6 * 1024 * 1024, 7);
  std::vector<Entry> entries = {{.name = "big/first.bin", .data = large}};
  for (int i = 0; i < 600; ++i) {
    entries.push_back({.name = "small/" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
                       .data = fixture::TextData(200 + i, i)});
  }
  ASSERT_TRUE(fixture::WriteArchive(archive, entries));
  const RunReplies run = Extract(archive, destination, {}, {}, std::chrono::milliseconds(0));
  ASSERT_EQ(run.complete.result, 0u);
  uint64_t last = 0;
  for (const ActionResult& report : run.progress) {
    EXPECT_GE(report.done, last);
    last = report.done;
  }
  for (const Entry& entry : entries) {
    EXPECT_EQ(fixture::ReadFile(destination + "/" + entry.name), entry.data) << entry.name;
  }
}

TEST_F(ZipEngineTest, ReportsTheFirstChunkThenOncePerWholePercent) {
  std::vector<Entry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back({.name = "f" + std::to_string(i), .data = std::string(1000, 'x')});
  ASSERT_TRUE(fixture::WriteArchive(archive, entries));
  const RunReplies run = Extract(archive, destination, {}, {}, std::chrono::milliseconds(0));
  ASSERT_EQ(run.complete.result, 0u);
  // Each entry adds 0.5 %: the first entry reports, then every second one.
  ASSERT_EQ(run.progress.size(), 100u);
  EXPECT_EQ(run.progress.front().done, 1000u);
  EXPECT_EQ(run.progress.front().message, "f0");
  for (size_t i = 1; i < run.progress.size(); ++i) {
    EXPECT_EQ(run.progress[i].done, 1000u + 2000u * i);
    EXPECT_EQ(run.progress[i].todo, 200000u);
    EXPECT_EQ(run.progress[i].result, 0u);
  }
  EXPECT_EQ(run.progress.back().message, "f198");
  EXPECT_EQ(run.complete.done, 199000u);  // the last report, below 100 %
}

TEST_F(ZipEngineTest, PacedReportsKeepTheFirstAndTheLastBeforeAFailureAndTheCompletion) {
  std::vector<Entry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back({.name = "f" + std::to_string(i), .data = std::string(1000, 'x')});
  ASSERT_TRUE(fixture::WriteArchive(archive, entries));
  const RunReplies run = Extract(archive, destination, {}, {}, std::chrono::hours(1));
  ASSERT_EQ(run.complete.result, 0u);
  // Within the interval only the first report and the one held back at the end go out: the
  // page ends on the count of the per-percent run.
  ASSERT_EQ(run.progress.size(), 2u);
  EXPECT_EQ(run.progress[0].done, 1000u);
  EXPECT_EQ(run.progress[1].done, 199000u);
  EXPECT_EQ(run.progress[1].message, "f198");
  EXPECT_EQ(run.complete.done, 199000u);

  // A failure's report comes after the one held back, with the count it had.
  fixture::TempDir other;
  std::vector<Entry> failing(entries.begin(), entries.begin() + 100);
  failing.push_back({.name = "f0/inside", .data = "x"});  // f0 is a file: its folder cannot be made
  ASSERT_TRUE(fixture::WriteArchive(other / "setup.zip", failing));
  const RunReplies failed = Extract(other / "setup.zip", other / "dest", {}, {}, std::chrono::hours(1));
  ASSERT_EQ(failed.progress.size(), 3u);
  EXPECT_EQ(failed.progress[0].done, 1000u);
  EXPECT_EQ(failed.progress[1].result, 0u);
  EXPECT_EQ(failed.progress[1].message, "f98");
  EXPECT_NE(failed.progress[2].result, 0u);
  EXPECT_EQ(failed.progress[2].message, "Failed to create f0/inside");
}

TEST_F(ZipEngineTest, CorruptEntryResultDependsOnWhatFollows) {
  struct Case {
    const char* label;
    bool corruptIsLast;
    uint32_t completion;
  };
  for (const Case c : {Case{"corrupt last", true, 1632u}, Case{"corrupt then another", false, 1602u}}) {
    SCOPED_TRACE(c.label);
    fixture::TempDir dir;
    const std::string path = dir / "a.zip";
    const std::string dest = dir / "dest";
    std::vector<Entry> entries = {
        {.name = "good.txt", .data = fixture::TextData(5000)},
        {.name = "bad.bin", .data = "MARKER" + fixture::TextData(5000, 9), .deflate = false},
    };
    if (!c.corruptIsLast) {
      entries.push_back({.name = "later.txt", .data = fixture::TextData(5000, 2)});
      entries.push_back({.name = "later-folder", .folder = true});
      entries.push_back({.name = "later-empty.txt"});
      entries.push_back({.name = "later-tree/a/b.txt", .data = "x"});  // its folders made ahead, then removed
    }
    ASSERT_TRUE(fixture::WriteArchive(path, entries));
    ASSERT_TRUE(fixture::FlipByteOf(path, "MARKER"));
    const RunReplies run = Extract(path, dest);
    EXPECT_EQ(run.complete.result, c.completion);
    EXPECT_EQ(run.complete.message, "Files not prepared");
    std::vector<std::pair<uint32_t, std::string>> failures;
    for (const ActionResult& r : run.progress) {
      if (r.result != 0) failures.emplace_back(r.result, r.message);
    }
    ASSERT_GE(failures.size(), 1u);
    EXPECT_EQ(failures[0], std::make_pair(1632u, std::string("Failed to create bad.bin")));
    if (!c.corruptIsLast) {
      ASSERT_EQ(failures.size(), 3u);  // the two later entries with data
      EXPECT_EQ(failures[1], std::make_pair(1602u, std::string("Cancelling, please wait...")));
      EXPECT_EQ(failures[2], failures[1]);
      // After the first failure nothing more is made.
      EXPECT_FALSE(fs::exists(dest + "/later.txt"));
      EXPECT_FALSE(fs::exists(dest + "/later-folder"));
      EXPECT_FALSE(fs::exists(dest + "/later-empty.txt"));
      EXPECT_FALSE(fs::exists(dest + "/later-tree"));
    }
    EXPECT_EQ(fixture::ReadFile(dest + "/good.txt"), fixture::TextData(5000));
  }
}

// A clean-up runs once the cancelled extraction has stopped: whatever it made after the cancel
// would stay behind.
TEST_F(ZipEngineTest, CancellingDuringALargeEntryStopsItAndMakesNothingMore) {
  const std::string big = fixture::NoiseData(8 << 20, 5);
  ASSERT_TRUE(fixture::WriteArchive(archive, {
                                                 {.name = "big.bin", .data = big},
                                                 {.name = "after.txt", .data = fixture::TextData(10000)},
                                                 {.name = "after-dir", .folder = true},
                                                 {.name = "after-empty.txt"},
                                                 {.name = "sub/deeper/after.txt", .data = "x"},
                                             }));
  const RunReplies run = Extract(archive, destination, {}, [](ZipEngine& engine, const ActionResult& record) {
    if (record.result == 0) engine.cancelRequested.store(true);
  });
  EXPECT_EQ(run.complete.result, 1602u);
  EXPECT_EQ(run.complete.message, "Files not prepared");
  // The first chunk, then big.bin and each later entry with data refused.
  ASSERT_EQ(run.progress.size(), 4u);
  for (size_t i = 1; i < run.progress.size(); ++i) {
    EXPECT_EQ(run.progress[i].result, 1602u);
    EXPECT_EQ(run.progress[i].message, "Cancelling, please wait...");
  }
  EXPECT_LT(fs::file_size(destination + "/big.bin"), big.size());
  std::vector<std::string> made;
  for (const auto& e : fs::recursive_directory_iterator(destination)) made.push_back(e.path().filename().string());
  EXPECT_EQ(made, std::vector<std::string>{"big.bin"});
}

TEST_F(ZipEngineTest, ACancelBeforeAnyDataStillFailsTheRun) {
  ASSERT_TRUE(fixture::WriteArchive(archive, {{.name = "only-a-folder", .folder = true}}));
  auto engine = std::make_shared<ZipEngine>();
  std::promise<ActionResult> done;
  engine->onComplete = [&done](const ActionResult& record) { done.set_value(record); };
  auto replaced = std::make_shared<ZipEngine>();  // stands for a replaced engine still running
  replaced->running.store(true);
  engine->predecessor = replaced;
  ASSERT_TRUE(engine->Start(archive, destination, "cb"));
  engine->cancelRequested.store(true);
  std::future<ActionResult> completion = done.get_future();
  // The run waits for the engine it replaced before it writes anything.
  EXPECT_EQ(completion.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  replaced->Stopped();
  ASSERT_EQ(completion.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(completion.get().result, 1602u);
  engine->WaitUntilStopped();
  EXPECT_FALSE(fs::exists(destination));
}

TEST_F(ZipEngineTest, NamesThatLeaveTheDestinationAreFailedEntriesAndWriteNothing) {
  const std::string outside = root / "outside";
  const char* const rejected[] = {
      "../escape.txt", "a/../../escape.txt", "..\\escape.txt", "a\\..\\..\\escape.txt",
      "\\escape.txt", "C:/escape.txt", "c:escape.txt", "/:../escape.txt", "..",
  };
  // The valid names come first: the first failure stops the writing of every later entry.
  std::vector<Entry> entries = {
      {.name = "..foo.txt", .data = "dots"},
      {.name = "a/./b.txt", .data = "dot"},
      {.name = "win\\style.txt", .data = "backslash"},
  };
  for (const char* name : rejected) entries.push_back({.name = name, .data = "payload"});
  entries.push_back({.name = "/" + outside.substr(1) + "/absolute.txt", .data = "payload"});
  ASSERT_TRUE(fixture::WriteArchive(archive, entries));

  const RunReplies run = Extract(archive, destination);
  EXPECT_EQ(run.complete.message, "Files not prepared");
  std::vector<ActionResult> failures;
  for (const ActionResult& r : run.progress) {
    if (r.result != 0) failures.push_back(r);
  }
  ASSERT_EQ(failures.size(), std::size(rejected) + 1);
  EXPECT_EQ(failures.front().result, 1632u);
  EXPECT_EQ(failures.front().message, "Failed to create ../escape.txt");
  EXPECT_EQ(fixture::ReadFile(destination + "/win/style.txt"), "backslash");

  // Nothing beside the archive and the destination, and below it only the valid names.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(root.path())) top.push_back(e.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"dest", "setup.zip"}));
  std::vector<std::string> below;
  for (const auto& e : fs::recursive_directory_iterator(destination)) {
    below.push_back(fs::relative(e.path(), destination).generic_string());
  }
  std::sort(below.begin(), below.end());
  EXPECT_EQ(below, (std::vector<std::string>{"..foo.txt", "a", "a/b.txt", "win", "win/style.txt"}));
}

#ifndef _WIN32  // makes symbolic links, which Wine cannot; the Windows folder rules are tested in tests/windows
TEST_F(ZipEngineTest, LinkEntriesBecomePlainFilesAndExistingLinksAreNotFollowed) {
  const std::string victim = root / "victim.txt";
  fixture::WriteFile(victim, "untouched");
  ASSERT_TRUE(fixture::WriteArchive(archive, {
      {.name = "link", .data = "../victim.txt", .unixMode = 0120777},
      {.name = "planted", .data = "overwrite"},
  }));
  fs::create_directory(destination);
  fs::create_symlink(victim, destination + "/planted");
  const RunReplies run = Extract(archive, destination);
  EXPECT_FALSE(fs::is_symlink(destination + "/link"));
  EXPECT_EQ(fixture::ReadFile(destination + "/link"), "../victim.txt");
  EXPECT_EQ(ModeOf(destination + "/link") & 0777, 0644u);
  EXPECT_EQ(fixture::ReadFile(victim), "untouched");
  EXPECT_EQ(run.complete.result, 1632u);  // the planted link cannot be opened for writing
}
#endif

#ifndef _WIN32  // for the link tests below
// Small files in the destination, more of them than the run keeps on its lanes: it comes to the
// entries after them (and makes their folders) only once the first entry, and the change its
// report makes, are done; else it may have made their folders ahead, before the change.
void AddEntriesToWaitBehind(std::vector<Entry>& entries) {
  for (int i = 0; i < 1100; ++i) entries.push_back({.name = "fill" + std::to_string(i) + ".txt", .data = "f"});
}
#endif

// Anything else that removes the destination during the run leaves its path free; in the shared
// temporary folder anyone may then put a link there.
#ifndef _WIN32  // makes symbolic links, which Wine cannot; the Windows folder rules are tested in tests/windows
TEST_F(ZipEngineTest, ADestinationReplacedByALinkDuringTheRunIsNotFollowed) {
  const std::string elsewhere = root / "elsewhere";
  fs::create_directory(elsewhere);
  std::vector<Entry> entries = {{.name = "first.bin", .data = fixture::NoiseData(1 << 20)}};
  AddEntriesToWaitBehind(entries);
  entries.push_back({.name = "later.txt", .data = "later"});
  entries.push_back({.name = "sub/deep.txt", .data = "deep"});
  ASSERT_TRUE(fixture::WriteArchive(archive, entries));
  bool replaced = false;
  const RunReplies run = Extract(archive, destination, {}, [&](ZipEngine&, const ActionResult&) {
    if (replaced) return;
    replaced = true;
    // Again while the lanes still make files in it.
    std::error_code busy;
    while (fs::remove_all(destination, busy) == static_cast<std::uintmax_t>(-1)) {
    }
    fs::create_directory_symlink(elsewhere, destination);
  });
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_NE(run.complete.result, 0u);
}
#endif

// A folder the run made, swapped for a link while a large entry is written: whether the next
// entry of that folder comes right after, after another folder, or after so many others that
// the folder is no longer held open, it does not leave.
#ifndef _WIN32  // makes symbolic links, which Wine cannot; the Windows folder rules are tested in tests/windows
TEST_F(ZipEngineTest, AFolderSwappedForALinkDuringTheRunIsNotFollowed) {
  for (const int foldersBetween : {0, 1, 70}) {
    SCOPED_TRACE(foldersBetween);
    fixture::TempDir dir;
    const std::string path = dir / "a.zip";
    const std::string dest = dir / "dest";
    const std::string outside = dir / "outside";
    fs::create_directory(outside);
    std::vector<Entry> entries = {{.name = "a/first.bin", .data = fixture::NoiseData(1 << 20), .deflate = false}};
    for (int i = 0; i < foldersBetween; ++i) entries.push_back({.name = "b" + std::to_string(i) + "/x.txt", .data = "x"});
    AddEntriesToWaitBehind(entries);
    entries.push_back({.name = "a/evil.txt", .data = "evil"});
    entries.push_back({.name = "a/deeper/evil.txt", .data = "evil"});
    ASSERT_TRUE(fixture::WriteArchive(path, entries));
    bool swapped = false;
    const RunReplies run = Extract(path, dest, {}, [&](ZipEngine&, const ActionResult&) {
      if (swapped) return;
      swapped = true;
      fs::rename(dest + "/a", dest + "/a-moved");
      fs::create_directory_symlink(outside, dest + "/a");
    });
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(fs::is_empty(outside));
    if (foldersBetween > 64) {
      EXPECT_EQ(run.complete.result, 1602u);  // a/evil.txt failed, a/deeper/evil.txt was stopped
    } else {
      // a/evil.txt goes into the folder the run made and still holds, wherever it now is;
      // a/deeper is made through the link's name and fails.
      EXPECT_EQ(fixture::ReadFile(dest + "/a-moved/evil.txt"), "evil");
      EXPECT_EQ(run.complete.result, 1632u);
    }
  }
}
#endif

TEST_F(ZipEngineTest, ANameEndingInABackslashIsAFolder) {
  ASSERT_TRUE(fixture::WriteArchive(archive, {
      {.name = "d\\"},
      {.name = "d\\f.txt", .data = "inside"},
      {.name = "e\\sub\\"},
  }));
  const RunReplies run = Extract(archive, destination);
  EXPECT_EQ(run.complete.result, 0u);
  EXPECT_EQ(fixture::ReadFile(destination + "/d/f.txt"), "inside");
  EXPECT_TRUE(fs::is_directory(destination + "/e/sub"));
}

TEST_F(ZipEngineTest, AnOutputFileThatCannotBeOpenedFailsTheRun) {
  ASSERT_TRUE(fixture::WriteArchive(archive, {
      {.name = "taken", .folder = true},
      {.name = "taken", .data = "a file where a folder is"},
  }));
  const RunReplies run = Extract(archive, destination);
  ASSERT_EQ(run.progress.size(), 1u);
  EXPECT_EQ(run.progress[0].result, 1632u);
  EXPECT_EQ(run.progress[0].message, "Failed to create taken");
  EXPECT_EQ(run.complete.result, 1632u);
  EXPECT_EQ(run.complete.message, "Files not prepared");
}

#ifndef _WIN32  // permission bits: Windows files take the access of their folder
TEST_F(ZipEngineTest, StoredUnixPermissionsApplyElseFilesAre0644) {
  ASSERT_TRUE(fixture::WriteArchive(archive, {
      {.name = "setup.sh", .data = "#!/bin/sh\n", .unixMode = 0100755},
      {.name = "private.key", .data = "k", .unixMode = 0100600},
      {.name = "dos.txt", .data = "d", .dosAttributes = 0x20},
      {.name = "plain.txt", .data = "p"},
      {.name = "typeonly.txt", .data = "t", .unixMode = 0100000},
  }));
  const RunReplies run = Extract(archive, destination);
  ASSERT_EQ(run.complete.result, 0u);
  EXPECT_EQ(ModeOf(destination + "/setup.sh") & 0777, 0755u);
  EXPECT_EQ(ModeOf(destination + "/private.key") & 0777, 0600u);
  EXPECT_EQ(ModeOf(destination + "/dos.txt") & 0777, 0644u);
  EXPECT_EQ(ModeOf(destination + "/typeonly.txt") & 0777, 0644u);
}
#endif

// Entries are written several at once: a path given twice, among others, still ends with the
// later entry's bytes and bits, also bits the umask would take from a new file.
TEST_F(ZipEngineTest, APathGivenTwiceEndsAsTheLaterEntry) {
  std::vector<Entry> entries = {{.name = "twice.bin", .data = fixture::NoiseData(3 << 20, 7), .unixMode = 0100600}};
  for (int i = 0; i < 40; ++i) entries.push_back({.name = "f" + std::to_string(i), .data = "x"});
  entries.push_back({.name = "twice.biX", .data = "later", .unixMode = 0100777});
  ASSERT_TRUE(fixture::WriteArchive(archive, entries));
  // The writer refuses a name twice: the second one is renamed in the bytes.
  std::string bytes = fixture::ReadFile(archive);
  for (size_t at = bytes.find("twice.biX"); at != std::string::npos; at = bytes.find("twice.biX", at)) {
    bytes[at + 8] = 'n';
  }
  fixture::WriteFile(archive, bytes);
  const RunReplies run = Extract(archive, destination);
  ASSERT_EQ(run.complete.result, 0u);
  EXPECT_EQ(fixture::ReadFile(destination + "/twice.bin"), "later");
#ifndef _WIN32  // permission bits: Windows files take the access of their folder
  EXPECT_EQ(ModeOf(destination + "/twice.bin") & 0777, 0777u);
#endif
}

TEST_F(ZipEngineTest, TheArchiveIsDeletedOnlyInsideADownloadFolder) {
  const std::string download = root / "{DOWNLOAD}";
  fs::create_directory(download);
  struct Case {
    const char* label;
    std::string path;
    bool deleted;
  };
  const Case cases[] = {
      {"inside", download + "/setup.zip", true},
      {"outside", root / "other.zip", false},
      {"dot-dot out of the folder", download + "/../dotdot.zip", false},
      {"the folder's prefix only", download + "-x.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(fixture::WriteArchive(c.path, {{.name = "a.txt", .data = "a"}}));
    fixture::TempDir dest;
    const RunReplies run = Extract(c.path, dest / "out", {download});
    EXPECT_EQ(run.complete.result, 0u);
    EXPECT_EQ(fs::exists(c.path), !c.deleted);
  }
  // Also after a failed run, and when the archive is unreadable.
  const std::string broken = download + "/broken.zip";
  fixture::WriteFile(broken, "not an archive at all, not at all");
  EXPECT_EQ(Extract(broken, destination, {download}).complete.result, 2u);
  EXPECT_FALSE(fs::exists(broken));
}

// The same for the download folder: the archive is deleted there, not through a link that
// took the folder's path meanwhile.
#ifndef _WIN32  // makes symbolic links, which Wine cannot; the Windows folder rules are tested in tests/windows
TEST_F(ZipEngineTest, ADownloadFolderReplacedByALinkDuringTheRunIsNotFollowed) {
  const std::string download = root / "{DOWNLOAD}";
  const std::string elsewhere = root / "elsewhere";
  fs::create_directory(download);
  fs::create_directory(elsewhere);
  fixture::WriteFile(elsewhere + "/setup.zip", "not ours");
  const std::string path = download + "/setup.zip";
  ASSERT_TRUE(fixture::WriteArchive(path, {{.name = "a.bin", .data = fixture::NoiseData(1 << 20)}}));
  bool replaced = false;
  Extract(path, destination, {download}, [&](ZipEngine&, const ActionResult&) {
    if (replaced) return;
    replaced = true;
    fs::remove_all(download);
    fs::create_directory_symlink(elsewhere, download);
  });
  ASSERT_TRUE(replaced);
  EXPECT_EQ(fixture::ReadFile(elsewhere + "/setup.zip"), "not ours");
}
#endif

TEST_F(ZipEngineTest, NamesAreNotCut) {
  const std::string longName = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f');
  ASSERT_TRUE(fixture::WriteArchive(archive, {{.name = longName, .data = "long"}}));
  const RunReplies run = Extract(archive, destination);
  EXPECT_EQ(run.complete.result, 0u);
  EXPECT_EQ(fixture::ReadFile(destination + "/" + longName), "long");
}

TEST_F(ZipEngineTest, StartRefusesAnEngineThatIsRunning) {
  ASSERT_TRUE(fixture::WriteArchive(archive, {{.name = "big.bin", .data = fixture::NoiseData(4 << 20)}}));
  auto engine = std::make_shared<ZipEngine>();
  auto done = std::make_shared<std::promise<void>>();
  engine->onComplete = [done](const ActionResult&) { done->set_value(); };
  ASSERT_TRUE(engine->Start(archive, destination, "first"));
  EXPECT_FALSE(engine->Start(archive, destination, "second"));
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_TRUE(StopsWithin(*engine));
  EXPECT_EQ(engine->record.cbid, "first");
}

}  // namespace

namespace {

// Damaged deflate streams and headers that disagree with them fail the entry, whichever
// inflater the build uses: a large entry (read through libzip) and a small one (read whole,
// straight from the file).
TEST(ZipEngineDeflate, DamagedStreamsFailTheEntry) {
  fixture::TempDir dir;
  struct Original {
    const char* name;
    std::string data;
  };
  const Original originals[] = {
      {"big.txt", fixture::TextData(4 << 20, 11) + fixture::NoiseData(512 << 10, 12)},
      {"small.txt", fixture::TextData(30000, 11) + fixture::NoiseData(3000, 12)},
  };
  for (const Original& o : originals) {
    SCOPED_TRACE(o.name);
    const std::string original = dir / (std::string(o.name) + ".zip");
    ASSERT_TRUE(fixture::WriteArchive(original, {{.name = o.name, .data = o.data}}));
    platform::ZipEntryStat stat;
    {
      auto reader = platform::ZipReader::Open(original);
      ASSERT_TRUE(reader && reader->Stat(0, stat));
      ASSERT_EQ(stat.method, 8);
    }
    const uint32_t compressed = static_cast<uint32_t>(stat.compressedSize);
    const uint32_t size = static_cast<uint32_t>(stat.uncompressedSize);
    struct Case {
      const char* label;
      fixture::Field field;
      uint32_t value;
    };
    const Case cases[] = {
        {"truncated stream", fixture::Field::kCompressedSize, compressed / 2},
        {"stream longer than declared", fixture::Field::kUncompressedSize, size - 1000},
        {"stream shorter than declared", fixture::Field::kUncompressedSize, size + 1},
        {"CRC mismatch", fixture::Field::kCrc, stat.crc32 ^ 0x00010000u},
    };
    const std::string bytes = fixture::ReadFile(original);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      const std::string path = dir / (std::string(o.name) + c.label + ".zip");
      fixture::WriteFile(path, bytes);
      ASSERT_TRUE(fixture::PatchEntry(path, o.name, c.field, c.value));
      const RunReplies run = Extract(path, dir / (std::string(o.name) + c.label + "-dest"));
      EXPECT_EQ(run.complete.result, 1632u);
      EXPECT_EQ(run.complete.message, "Files not prepared");
      ASSERT_FALSE(run.progress.empty());
      EXPECT_EQ(run.progress.back().message, std::string("Failed to create ") + o.name);
    }
  }
}

TEST(ZipEngineDeflate, ZeroLengthAndLargeDeflatedEntries) {
  fixture::TempDir dir;
  const std::string path = dir / "a.zip";
  const std::string big = fixture::TextData(6 << 20, 13);
  // libzip keeps a zero-length entry deflated: a two-byte empty stream.
  ASSERT_TRUE(fixture::WriteArchive(path, {{.name = "big.txt", .data = big}, {.name = "empty.txt", .data = ""}}));
  {
    auto reader = platform::ZipReader::Open(path);
    platform::ZipEntryStat stat;
    ASSERT_TRUE(reader && reader->Stat(1, stat));
    ASSERT_EQ(stat.method, 8);
    ASSERT_EQ(stat.compressedSize, 2u);
  }
  const RunReplies run = Extract(path, dir / "dest");
  EXPECT_EQ(run.complete.result, 0u);
  EXPECT_EQ(fixture::ReadFile(dir / "dest/big.txt"), big);
  EXPECT_EQ(fs::file_size(dir / "dest/empty.txt"), 0u);
  EXPECT_EQ(run.complete.done, big.size());

  // Written by some tools: deflated, empty, and no stream at all.
  ASSERT_TRUE(fixture::PatchEntry(path, "empty.txt", fixture::Field::kCompressedSize, 0));
  EXPECT_EQ(Extract(path, dir / "dest2").complete.result, 0u);
  EXPECT_EQ(fs::file_size(dir / "dest2/empty.txt"), 0u);
}

}  // namespace
