/*
 * Computes SHA-256 through OpenSSL's EVP interface: piece by piece with an object, over a whole
 * file, or in one call over memory. The object carries a single ok flag; a failed set-up or update
 * clears it for good, and so does taking the digest. Update reports nothing, so a failure shows
 * only as an empty string from HexDigest, which the file function turns into an error.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/linux/errno_codes.h"
#include "platform/linux/unique_fd.h"
#include "platform/sha256.h"

namespace platform {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;
  // EVP_MD_CTX_free accepts null, so a failed EVP_MD_CTX_new needs no check here.
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  state_->ok = state_->context && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

// Defined after State because destroying the unique_ptr needs the complete type.
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
  if (state_->ok && size > 0) state_->ok = EVP_DigestUpdate(state_->context, data, size) == 1;
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->context, digest, &length) != 1) {
    state_->ok = false;
    return {};
  }
  state_->ok = false;  // finished: a further digest would be wrong
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 becomes "a7".
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 0xF]);
  }
  return text;
}

ErrorValue Sha256OfFile(const std::string& path, std::string& hexDigest) {
  // Cleared first, so every error return leaves an empty digest and not the caller's old text.
  hexDigest.clear();
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return ErrorFromErrno(errno);
  Sha256 hash;
  std::vector<char> block(1 << 20);
  while (true) {
    const ssize_t n = ::read(fd.get(), block.data(), block.size());
    // An interrupted read delivered no bytes, so repeating it neither skips nor doubles data.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorFromErrno(errno);
    if (n == 0) break;
    hash.Update(block.data(), static_cast<size_t>(n));
  }
  hexDigest = hash.HexDigest();
  return hexDigest.empty() ? SystemError(31) : ErrorValue{};  // ERROR_GEN_FAILURE
}

std::optional<std::array<uint8_t, 32>> Sha256Digest(std::string_view data) {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace platform
