// The one loop that reads an answer's body: block by block into the caller's buffer, each
// block handed on before the next is read, until the caller wants no more or the body ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/http_client.h"

struct BodyEnd {
  enum class Kind {
    Enough,     // want gave 0: the caller has what it asked for
    End,        // the body ended (ReadBlock gave no byte)
    ReadError,  // error says why
    TakeError,  // take failed with error
  };
  Kind kind = Kind::End;
  ErrorValue error;  // the HTTP layer's (ReadError) or take's, as a Windows system code (TakeError)
};

// want: how many bytes to read next (at most block.size(); 0 to stop). take: hands the n bytes
// in block on (block may be swapped for another of the same size); 0 or its error.
BodyEnd ReadBody(platform::HttpRequest& request, std::vector<char>& block, const std::function<size_t()>& want,
                 const std::function<uint32_t(std::vector<char>& block, size_t n)>& take);
