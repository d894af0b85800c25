/*
 * Computes SHA-256 with the Windows CNG functions, as lower-case hex text for streamed data and
 * files or as 32 raw bytes for one buffer. Sha256 takes its Update calls in data order and then
 * one HexDigest; Sha256OfFile feeds it a file block by block, while Sha256Digest uses the same
 * handle holders directly. A failed step comes out as an empty string, an error value or nullopt.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "platform/sha256.h"
#include "platform/system_info.h"
#include "platform/windows/win32_errors.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_path.h"

namespace platform {

namespace {

constexpr size_t kDigestSize = 32;

// A failed open leaves the handle null, which HashHolder accepts and passes on as a null hash. Not
// copyable, as two copies would close one handle twice.
class AlgorithmHolder {
 public:
  AlgorithmHolder() {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) handle_ = nullptr;
  }
  ~AlgorithmHolder() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  AlgorithmHolder(const AlgorithmHolder&) = delete;
  AlgorithmHolder& operator=(const AlgorithmHolder&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class HashHolder {
 public:
  explicit HashHolder(BCRYPT_ALG_HANDLE algorithm) {
    // The system keeps the hash object itself (Windows 7 and later).
    if (!algorithm || !BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &handle_, nullptr, 0, nullptr, 0, 0))) {
      handle_ = nullptr;
    }
  }
  ~HashHolder() {
    if (handle_) BCryptDestroyHash(handle_);
  }
  HashHolder(const HashHolder&) = delete;
  HashHolder& operator=(const HashHolder&) = delete;
  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

// BCryptHashData takes a 32-bit length.
bool HashPieces(BCRYPT_HASH_HANDLE hash, const void* data, size_t size) {
  const auto* next = static_cast<const UCHAR*>(data);
  while (size > 0) {
    // At most 1 GiB a call, so the cast cannot cut the length: 2.5 GiB goes in as 1, 1 and 0.5
    // GiB.
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<UCHAR*>(next), piece, 0))) return false;
    next += piece;
    size -= piece;
  }
  return true;
}

}  // namespace

struct Sha256::State {
  // Declared before hash, which is built from its handle; destruction runs in reverse, so the hash
  // goes before its provider closes.
  AlgorithmHolder algorithm;
  HashHolder hash{algorithm.get()};
  bool ok = hash.get() != nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
  // After one failure later data is ignored, and HexDigest returns an empty string.
  if (state_->ok && size > 0) state_->ok = HashPieces(state_->hash.get(), data, size);
}

std::string Sha256::HexDigest() {
  UCHAR digest[kDigestSize];
  const bool finished = state_->ok && BCRYPT_SUCCESS(BCryptFinishHash(state_->hash.get(), digest, kDigestSize, 0));
  state_->ok = false;  // a finished hash takes no more data
  if (!finished) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const UCHAR byte : digest) {
    // High half first: 0xA7 becomes "a7".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

ErrorValue Sha256OfFile(const std::string& path, std::string& hexDigest) {
  hexDigest.clear();
  const std::wstring widePath = WidePath(path);
  // Without write sharing the open fails while another handle has write access, so the bytes hold
  // still during hashing; renaming and deleting stay possible.
  const UniqueHandle file(CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return FailureFromWin32(GetLastError());
  Sha256 hash;
  std::vector<char> block(1 << 20);
  while (true) {
    DWORD got = 0;
    if (!ReadFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      return FailureFromWin32(GetLastError());
    }
    // End of file. An empty file gets here at once and still has a valid digest.
    if (got == 0) break;
    hash.Update(block.data(), got);
  }
  hexDigest = hash.HexDigest();
  return hexDigest.empty() ? ErrorFromWin32(ERROR_GEN_FAILURE) : ErrorValue{};
}

std::optional<std::array<uint8_t, 32>> Sha256Digest(std::string_view data) {
  AlgorithmHolder algorithm;
  HashHolder hash(algorithm.get());
  std::array<uint8_t, 32> digest{};
  if (!hash.get() || !HashPieces(hash.get(), data.data(), data.size()) ||
      !BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest.data(), kDigestSize, 0))) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace platform
