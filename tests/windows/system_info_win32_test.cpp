#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/sha256.h"
#include "platform/system_info.h"
#include "platform/windows/win_path.h"
#include "test_folder.h"

namespace {

// The high four bits go first, so the byte 0xBA becomes "ba" and 32 bytes give 64 lowercase
// characters, the form the table's digests are in.
std::string Hex(const std::array<uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

struct Vector {
  std::string input;
  const char* digest;
};

// The 56-byte message matters for its padding: 56 bytes, one marker byte and the 8-byte length
// make 65, one more than a 64-byte block holds. The million bytes must stay at index 3 for the
// file test.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Bcrypt, KnownVectorsWholeAndInPieces) {
  for (const Vector& v : kVectors) {
    const auto digest = platform::Sha256Digest(v.input);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(Hex(*digest), v.digest) << v.input.size() << " bytes";

    platform::Sha256 pieces;
    // 4099 is 64 * 64 + 3, so pieces end inside a hash block and the object has to carry the rest
    // over. The million bytes take 243 full pieces and one of 3943; the empty input makes no
    // Update call.
    for (size_t at = 0; at < v.input.size(); at += 4099) {
      pieces.Update(v.input.data() + at, std::min<size_t>(4099, v.input.size() - at));
    }
    EXPECT_EQ(pieces.HexDigest(), v.digest) << v.input.size() << " bytes";
  }
}

TEST(Sha256Bcrypt, FileDigestAndItsErrors) {
  TestFolder folder;
  const std::string path = folder / "million.bin";
  WriteText(path, kVectors[3].input);
  std::string hex;
  EXPECT_TRUE(platform::Sha256OfFile(path, hex).ok());
  EXPECT_EQ(hex, kVectors[3].digest);
  EXPECT_EQ(platform::Sha256OfFile(folder / "missing.bin", hex).code, 2u);
  EXPECT_TRUE(hex.empty());
}

TEST(SystemInfoWin32, MachineGuidIsReadAndItsDigestIsStable) {
  const auto text = platform::ReadMachineIdText();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 36u) << *text;  // the registry's 8-4-4-4-12 form
  const auto first = platform::Sha256Digest(*text);
  const auto second = platform::Sha256Digest(*platform::ReadMachineIdText());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(Hex(*first), Hex(*second));
  EXPECT_EQ(Hex(*first).find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(SystemInfoWin32, ProcessorIsTheNativeOne) {
  SYSTEM_INFO native{};
  // Unlike GetSystemInfo, this call reports the real processor even to a 32-bit process on 64-bit
  // Windows.
  GetNativeSystemInfo(&native);
  const platform::ProcessorInfo info = platform::GetProcessorInfo();
  EXPECT_EQ(info.architecture, platform::kArchitectureAmd64);
  EXPECT_EQ(info.processorType, platform::kProcessorAmdX8664);
  EXPECT_EQ(info.numberOfProcessors, native.dwNumberOfProcessors);
  EXPECT_GE(info.numberOfProcessors, 1u);
  EXPECT_EQ(info.level, native.wProcessorLevel);
  EXPECT_EQ(info.revision, native.wProcessorRevision);
}

TEST(SystemInfoWin32, SystemDriveSpaceMatchesTheSystemsOwnQuery) {
  const std::string root = platform::SystemDriveRoot();
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root.substr(1), ":\\");
  const auto space = platform::GetDiskSpace(root);
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->availableBytes, 0u);
  EXPECT_GE(space->totalBytes, space->availableBytes);

  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  // Copying char by char is enough here, as a root such as "C:\" is plain ASCII.
  const std::wstring wideRoot(root.begin(), root.end());
  ASSERT_TRUE(GetDiskFreeSpaceExW(wideRoot.c_str(), &available, &total, nullptr));
  EXPECT_EQ(space->totalBytes, total.QuadPart);
  // Other writers on the machine move the free space a little between the two readings.
  const uint64_t drift = available.QuadPart > space->availableBytes ? available.QuadPart - space->availableBytes
                                                                    : space->availableBytes - available.QuadPart;
  // 256 << 20 is 268,435,456 bytes. The values are unsigned, so the smaller was taken from the
  // larger to keep the difference from wrapping.
  EXPECT_LT(drift, 256ull << 20);

  // Q: can be a real drive on some machines; the check runs only where Windows says it has no
  // root.
  if (GetDriveTypeW(L"Q:\\") == DRIVE_NO_ROOT_DIR) {
    EXPECT_FALSE(platform::GetDiskSpace("Q:\\").has_value());
  }
}

}  // namespace
