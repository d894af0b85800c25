#include "download/body_reader.h"

#include <algorithm>

BodyEnd ReadBody(platform::HttpRequest& request, std::vector<char>& block, const std::function<size_t()>& want,
                 const std::function<uint32_t(std::vector<char>& block, size_t n)>& take) {
  while (true) {
    const size_t size = std::min(want(), block.size());
    if (size == 0) return BodyEnd{BodyEnd::Kind::Enough, {}};
    size_t n = 0;
    if (const ErrorValue error = request.ReadBlock(block.data(), size, n); !error.ok()) {
      return BodyEnd{BodyEnd::Kind::ReadError, error};
    }
    if (n == 0) return BodyEnd{BodyEnd::Kind::End, {}};
    if (const uint32_t error = take(block, n); error != 0) {
      return BodyEnd{BodyEnd::Kind::TakeError, SystemError(error)};
    }
  }
}
