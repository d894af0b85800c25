/*
 * Builds zip archives with libzip and damages finished ones by editing their bytes. PatchEntry and
 * FlipByteOf load the whole file with ReadFile, change it in memory and write it back with
 * WriteFile, so they work on an archive that WriteArchive has already closed. TextData and
 * NoiseData make contents for the entries that are the same for the same size and seed.
 */
#include "tests/support/zip_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <zip.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/system.h"

namespace fixture {

bool WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const Entry& entry : entries) {
    zip_int64_t index;
    if (entry.folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument, 0, leaves the data owned by the caller. libzip reads it as late as
      // zip_close, so entries must stay unchanged until then.
      zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
      // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
      // to free.
      if (index < 0 && source) zip_source_free(source);
      if (index >= 0) zip_set_file_compression(archive, index, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
    }
    if (index < 0) {
      zip_discard(archive);
      return false;
    }
    if (entry.unixMode) {
      // Unix mode bits sit in the upper 16 bits of the attributes: octal 100755 is 0x81ED and
      // becomes 0x81ED0000. When both kinds are set, the Unix one is used.
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, *entry.unixMode << 16);
    } else if (entry.dosAttributes) {
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_DOS, *entry.dosAttributes);
    }
  }
  // Compressing and writing happen here, so an unwritable path may show up only now.
  return zip_close(archive) == 0;
}

namespace {

uint16_t Read16(const std::string& b, size_t at) {
  // Zip numbers are little-endian: bytes 05 01 read as 261. The casts keep a byte of 0x80 or more
  // from turning negative.
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

void Write32(std::string& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

bool PatchEntry(const std::string& path, const std::string& name, Field field, uint32_t value) {
  std::string bytes = ReadFile(path);
  // Offsets of the field in a local record and in a central record.
  const size_t localOffset = field == Field::kCrc ? 14 : field == Field::kCompressedSize ? 18 : 22;
  // A central record has one more 2-byte version field near its start, which moves the CRC from 14
  // to 16.
  const size_t centralOffset = localOffset + 2;
  int patched = 0;
  // 46 is the fixed size of a central record, so the reads and name offsets below stay within the
  // string.
  for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
    // The name length is compared too, otherwise "a" would also match an entry called "ab".
    if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, name.size(), name) == 0 &&
        Read16(bytes, at + 26) == name.size()) {
      Write32(bytes, at + localOffset, value);
      ++patched;
    } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && Read16(bytes, at + 28) == name.size() &&
               bytes.compare(at + 46, name.size(), name) == 0) {
      Write32(bytes, at + centralOffset, value);
      ++patched;
    }
  }
  WriteFile(path, bytes);
  // One local and one central record are expected; a missing or repeated name gives another count,
  // though the file is rewritten either way.
  return patched == 2;
}

bool FlipByteOf(const std::string& path, const std::string& marker) {
  std::string bytes = ReadFile(path);
  const size_t at = bytes.find(marker);
  if (at == std::string::npos) return false;
  // XOR with a value other than 0 is sure to change the byte, and a second flip restores it.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
  WriteFile(path, bytes);
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string TextData(size_t size, unsigned seed) {
  static const char* const kWords[] = {"alpha ", "install ", "product ", "setup ", "value=", "42\n", "files "};
  // The standard fixes this generator's sequence, and plain modulo, unlike a library distribution,
  // keeps the text equal on every platform.
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) text += kWords[random() % 7];
  // The last word may run past size, so the surplus is cut off.
  text.resize(size);
  return text;
}

std::string NoiseData(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random() & 0xff);
  return data;
}

std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  platform::MakePrivateFolder(path.substr(0, path.rfind('/')));
  WriteFile(path, "#!/bin/sh\n" + body);
#ifndef _WIN32
  chmod(path.c_str(), 0755);
#endif
  return path;
}

}  // namespace fixture
