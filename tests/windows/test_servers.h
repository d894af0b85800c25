// The local servers net_servers.py starts for the Windows network tests, and the bytes its
// routes serve.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace test_servers {

// The port named by the variable, 0 when the tests run without the servers.
inline uint16_t Port(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? static_cast<uint16_t>(std::atoi(value)) : 0;
}

inline uint16_t HttpPort() { return Port("VRH_TEST_HTTP_PORT"); }
inline uint16_t HttpsPort() { return Port("VRH_TEST_HTTPS_PORT"); }
inline uint16_t RefusedPort() { return Port("VRH_TEST_REFUSED_PORT"); }
inline uint16_t GarbagePort() { return Port("VRH_TEST_GARBAGE_PORT"); }
inline uint16_t ResetPort() { return Port("VRH_TEST_RESET_PORT"); }

inline std::string HttpUrl(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(HttpPort()) + path;
}

// The test server's generated body of the given size (seed 0).
inline std::vector<char> PatternBytes(size_t size) {
  constexpr size_t kBlock = 65521;
  std::vector<char> out(size);
  for (size_t i = 0; i < size; ++i) {
    const size_t j = i % kBlock;
    out[i] = static_cast<char>((j * 131 + (j >> 8)) & 0xFF);
  }
  return out;
}

}  // namespace test_servers

#define SKIP_WITHOUT_SERVERS() \
  if (test_servers::HttpPort() == 0) GTEST_SKIP() << "run through net_servers.py, which starts the servers"
