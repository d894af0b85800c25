// Archives built by the tests themselves, byte patches that damage one entry of them, and the
// scratch folders, files and installer scripts of the install tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace fixture {

struct Entry {
  std::string name;
  std::string data;
  bool deflate = true;
  bool folder = false;                   // added as a folder entry (name gets its "/")
  std::optional<uint32_t> unixMode;      // file type and permission bits, made on Unix
  std::optional<uint32_t> dosAttributes; // made on DOS/Windows
};

// Writes the archive; false when libzip refused it.
bool WriteArchive(const std::string& path, const std::vector<Entry>& entries);

enum class Field { kCrc, kCompressedSize, kUncompressedSize };
// Rewrites one header field of the entry named name in both its local and central records.
bool PatchEntry(const std::string& path, const std::string& name, Field field, uint32_t value);
// Flips one byte of the first occurrence of marker in the file (the stored data of an entry).
bool FlipByteOf(const std::string& path, const std::string& marker);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// Text-like bytes that deflate well, and bytes that barely compress.
std::string TextData(size_t size, unsigned seed = 1);
std::string NoiseData(size_t size, unsigned seed = 1);

// A fresh folder under the temporary folder ("vrh-install-{GUID}"), removed with its contents
// at destruction.
class TempDir : public ScratchFolder {
 public:
  TempDir() : ScratchFolder("install") {}
};

// An executable "#!/bin/sh" script with body at name below dir, its folders made; its path.
std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body);

}  // namespace fixture
