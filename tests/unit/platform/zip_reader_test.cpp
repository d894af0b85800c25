#include "platform/zip_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/scratch_folder.h"
#include "tests/support/zip_fixture.h"

namespace {

using platform::ZipExtractStatus;

// Collects one entry into a string and leaves the result in status. The limit is checked before a
// piece is added, so refuseAfter = 1 takes the first non-empty piece whole and refuses the next;
// the default never refuses.
std::string ExtractToString(platform::ZipReader& reader, uint64_t index, ZipExtractStatus& status,
                            size_t refuseAfter = SIZE_MAX) {
  std::string out;
  status = reader.Extract(index, [&](const void* data, size_t length) -> size_t {
    if (out.size() >= refuseAfter) return 0;
    out.append(static_cast<const char*>(data), length);
    return length;
  });
  return out;
}

// Entries are decoded ahead of the caller; any order of requests still gets each entry whole.
TEST(ZipReader, EveryRequestOrderGetsWholeEntries) {
  fixture::TempDir dir;
  const std::string path = dir / "a.zip";
  std::vector<fixture::Entry> entries;
  std::vector<std::string> contents;
  for (int i = 0; i < 6; ++i) {
    // Odd entries hold 1 MiB of noise, even ones 2 MiB of text, and entry 3 is stored without
    // compression, so both storage methods are read.
    contents.push_back(i % 2 ? fixture::NoiseData(1 << 20, i) : fixture::TextData(2 << 20, i));
    entries.push_back({.name = "e" + std::to_string(i), .data = contents.back(), .deflate = i != 3});
  }
  ASSERT_TRUE(fixture::WriteArchive(path, entries));

  // Besides the plain order these jump backwards, skip entries and ask for the same one twice.
  // Index 6 is one past the last entry: it must fail, and entry 0 must still be readable after it.
  const std::vector<std::vector<uint64_t>> orders = {
      {0, 1, 2, 3, 4, 5}, {5, 0, 1}, {2, 4}, {1, 1, 0}, {3, 2, 5, 4}, {6, 0},
  };
  for (const auto& order : orders) {
    // A new reader for each order, so nothing decoded ahead for one order can help the next.
    auto reader = platform::ZipReader::Open(path);
    ASSERT_TRUE(reader);
    for (uint64_t index : order) {
      ZipExtractStatus status;
      const std::string data = ExtractToString(*reader, index, status);
      if (index >= contents.size()) {
        EXPECT_NE(status, ZipExtractStatus::kOk);
        continue;
      }
      EXPECT_EQ(status, ZipExtractStatus::kOk) << "entry " << index;
      // EXPECT_TRUE keeps megabytes of data out of the message when the contents differ.
      EXPECT_TRUE(data == contents[index]) << "entry " << index;
    }
  }
}

TEST(ZipReader, ARefusedEntryStopsAndTheNextOneIsWhole) {
  fixture::TempDir dir;
  const std::string path = dir / "a.zip";
  const std::string big = fixture::TextData(4 << 20, 7);
  ASSERT_TRUE(fixture::WriteArchive(path, {{.name = "big", .data = big}, {.name = "next", .data = "next entry"}}));
  auto reader = platform::ZipReader::Open(path);
  ZipExtractStatus status;
  // The second piece is refused, which leaves the rest of the 4 MiB undelivered; none of it may
  // turn up in the next entry.
  const std::string part = ExtractToString(*reader, 0, status, 1);
  EXPECT_EQ(status, ZipExtractStatus::kWriteRefused);
  EXPECT_LT(part.size(), big.size());
  EXPECT_EQ(ExtractToString(*reader, 1, status), "next entry");
  EXPECT_EQ(status, ZipExtractStatus::kOk);
}

TEST(ZipReader, ManyEmptyEntriesAndASlowConsumer) {
  fixture::TempDir dir;
  const std::string path = dir / "a.zip";
  std::vector<fixture::Entry> entries;
  for (int i = 0; i < 3000; ++i) entries.push_back({.name = "empty" + std::to_string(i)});
  const std::string tail = fixture::TextData(12 << 20, 8);  // more than a lane holds ahead
  entries.push_back({.name = "tail", .data = tail});
  ASSERT_TRUE(fixture::WriteArchive(path, entries));
  auto reader = platform::ZipReader::Open(path);
  // Steps of 7 leave six entries unread between requests, so the reader has to pass over entries
  // nobody asked for.
  for (uint64_t i = 0; i < 3000; i += 7) {
    ZipExtractStatus status;
    EXPECT_EQ(ExtractToString(*reader, i, status), "");
    EXPECT_EQ(status, ZipExtractStatus::kOk);
  }
  std::string out;
  const ZipExtractStatus status = reader->Extract(3000, [&](const void* data, size_t length) {
    // The pause lets decoding run ahead of the consumer, so it has to wait for room without losing
    // or reordering data.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    out.append(static_cast<const char*>(data), length);
    return length;
  });
  EXPECT_EQ(status, ZipExtractStatus::kOk);
  EXPECT_TRUE(out == tail);
}

TEST(ZipReader, ClosingWhileDecodingAheadEndsCleanly) {
  fixture::TempDir dir;
  const std::string path = dir / "a.zip";
  ASSERT_TRUE(fixture::WriteArchive(path, {{.name = "a", .data = "a"},
                                           {.name = "big1", .data = fixture::TextData(10 << 20, 1)},
                                           {.name = "big2", .data = fixture::TextData(10 << 20, 2)}}));
  auto reader = platform::ZipReader::Open(path);
  ZipExtractStatus status;
  EXPECT_EQ(ExtractToString(*reader, 0, status), "a");
  // Destroying the reader must return instead of waiting for data that nobody will take.
  reader.reset();  // the lanes are still decoding the two large entries
}

}  // namespace

namespace {

// What a file that is no archive holds instead: its first bytes, at most as many as asked for.
TEST(ZipReader, ReadFileStartGivesTheFirstBytesOrNothing) {
  ScratchFolder folder("file-start");
  ASSERT_FALSE(folder.path().empty());
  const std::string page = "<!DOCTYPE html><html><body>Sign in</body></html>";
  fixture::WriteFile(folder / "setup.zip", page);
  EXPECT_EQ(platform::ReadFileStart(folder / "setup.zip", 15), "<!DOCTYPE html>");
  EXPECT_EQ(platform::ReadFileStart(folder / "setup.zip", 1024), page);
  EXPECT_EQ(platform::ReadFileStart(folder / "missing.zip", 1024), "");
}

}  // namespace
