// SHA-256 digests, fed in pieces or over a whole file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error_value.h"

namespace platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t size);
  // 64 lower-case hexadecimal digits; empty when the digest could not be computed.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 digest of data, or nothing when the hashing service is unavailable.
std::optional<std::array<uint8_t, 32>> Sha256Digest(std::string_view data);

// The digest of a file's contents; fails (a Windows system error code) when it cannot be read.
ErrorValue Sha256OfFile(const std::string& path, std::string& hexDigest);

}  // namespace platform
