/*
 * Builds a small archive with libzip and reads it back through the platform's ZipReader, then
 * offers the reader files that are no archives. The writer and the table of expected entries must
 * agree in order, since entries are looked up by index. Non-ASCII characters appear in both the
 * archive's path and an entry name, so both have to survive the trip.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include "platform/windows/win_path.h"
#include "platform/zip_reader.h"
#include "test_folder.h"

namespace {

// Writes an archive through libzip's own UTF-16 path, the way a Windows tool would name it.
bool WriteArchive(const std::string& path, const std::string& large) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* file = zip_source_win32w_create(platform::WidePath(path).c_str(), 0, -1, &error);
  // Once opened, the archive owns the file source. ZIP_TRUNCATE discards whatever the file held
  // before.
  zip_t* archive = file ? zip_open_from_source(file, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) return false;
  zip_dir_add(archive, "dir", ZIP_FL_ENC_UTF_8);
  zip_source_t* text = zip_source_buffer(archive, large.data(), large.size(), 0);
  // The result is the new entry's index, 1 here because the folder took 0, and the compression
  // call needs it.
  const zip_int64_t deflated = zip_file_add(archive, "dir/caf\xC3\xA9.txt", text, ZIP_FL_ENC_UTF_8);
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(deflated), ZIP_CM_DEFLATE, 0);
  // libzip reads the buffers only in zip_close, so they must live until then; the size leaves out
  // the terminating null.
  static const char kStored[] = "stored bytes";
  zip_source_t* stored = zip_source_buffer(archive, kStored, sizeof kStored - 1, 0);
  const zip_int64_t plain = zip_file_add(archive, "b.bin", stored, 0);
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(plain), ZIP_CM_STORE, 0);
  return zip_close(archive) == 0;
}

TEST(ZipReaderWin32, ReadsAnArchiveUnderAPathOutsideAscii) {
  TestFolder folder;
  // The literal is split because "b" and "e" are hex digits and would be read as part of \xBC.
  const std::string path = folder / "\xC3\xBC" "ber.zip";
  std::string large;
  // Comes to 428,890 bytes, so the text may arrive in several pieces, which is why the callback
  // below appends.
  for (int i = 0; i < 40000; ++i) large += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(WriteArchive(path, large));

  const auto reader = platform::ZipReader::Open(path);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->EntryCount(), 3u);
  struct Expected {
    const char* name;
    bool folder;
    uint16_t method;
    std::string data;
  };
  // Listed in the order of adding. Method 8 is deflate and 0 is stored; libzip puts the slash
  // after the folder's name.
  const Expected expected[] = {
      {"dir/", true, 0, ""},
      {"dir/caf\xC3\xA9.txt", false, 8, large},
      {"b.bin", false, 0, "stored bytes"},
  };
  for (uint64_t i = 0; i < 3; ++i) {
    platform::ZipEntryStat stat;
    ASSERT_TRUE(reader->Stat(i, stat));
    EXPECT_EQ(stat.name, expected[i].name);
    EXPECT_EQ(stat.isFolder, expected[i].folder);
    if (stat.isFolder) continue;
    EXPECT_EQ(stat.method, expected[i].method);
    EXPECT_EQ(stat.uncompressedSize, expected[i].data.size());
    std::string got;
    const auto status = reader->Extract(i, [&](const void* data, size_t length) {
      got.append(static_cast<const char*>(data), length);
      return length;
    });
    EXPECT_EQ(status, platform::ZipExtractStatus::kOk);
    EXPECT_EQ(got, expected[i].data);
  }
  // Accepting 0 bytes of what is offered must stop the extraction; entry 1 is used because it has
  // data to offer.
  EXPECT_EQ(reader->Extract(1, [](const void*, size_t) { return size_t{0}; }),
            platform::ZipExtractStatus::kWriteRefused);
}

TEST(ZipReaderWin32, RefusesWhatIsNoArchive) {
  TestFolder folder;
  const std::string shortFile = folder / "short.zip";
  const std::string textFile = folder / "text.zip";
  WriteText(shortFile, "PK");
  WriteText(textFile, std::string(100, 'x'));
  // Two bytes cannot hold the 22-byte record that ends a zip file, and the 100 "x" contain no such
  // record. The last path is a folder.
  for (const std::string& path : {shortFile, textFile, folder / "missing.zip", folder.path()}) {
    EXPECT_FALSE(platform::ZipReader::Open(path)) << path;
  }
}

}  // namespace
