// Winsock before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "relay.h"

#include <string>
#include <thread>

#include "recorder.h"
#include "wide.h"

namespace test_runtime {

// Connects on the calling thread and blocks it meanwhile. Any failure gives null, and
// Runtime::Send then drops its messages, so the tests' runtime goes on without a harness.
Relay* Relay::Connect(UiQueue& queue, Receiver receiver) {
  const std::wstring port = EnvironmentValue(L"VRH_WV2_RELAY");
  if (port.empty()) return nullptr;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
  SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (connection == INVALID_SOCKET) return nullptr;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(_wtoi(port.c_str())));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(connection);
    return nullptr;
  }
  // Turns off Nagle's algorithm, so that short lines are not held back to be joined with later
  // ones.
  const BOOL noDelay = TRUE;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  auto* relay =
      new Relay(static_cast<uintptr_t>(connection), queue, std::move(receiver));  // lives as long as the process
  // recv blocks, so reading needs a thread of its own. It can be detached because the relay is
  // never deleted.
  std::thread([relay] { relay->ReadLines(); }).detach();
  return relay;
}

// The lock spans the whole line, so lines from two threads cannot mix. If send takes 60 of 100
// bytes, the loop goes on at offset 60; on an error the rest is dropped and the caller is not
// told.
void Relay::Send(const nlohmann::json& message) {
  const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard lock(sendMutex_);
  size_t sent = 0;
  while (sent < line.size()) {
    const int n = send(static_cast<SOCKET>(socket_), line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// A read can end anywhere in a line: after {"op": nothing is complete yet, and the start of a line
// stays in buffer until its newline arrives. This thread only parses; the receiver runs on the UI
// thread, in the order of the lines.
void Relay::ReadLines() {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    const int n = recv(static_cast<SOCKET>(socket_), chunk, sizeof chunk, 0);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t end;
    while ((end = buffer.find('\n')) != std::string::npos) {
      // With exceptions turned off, bad JSON comes back as a discarded value, and the line is
      // skipped.
      nlohmann::json message = nlohmann::json::parse(buffer.substr(0, end), nullptr, false);
      buffer.erase(0, end + 1);
      if (message.is_discarded() || !message.is_object()) continue;
      queue_.Post([this, message = std::move(message)] { receiver_(message); });
    }
  }
  // The harness has gone: the browser with it.
  queue_.Post([this] { receiver_({{"op", "relayClosed"}}); });
}

}  // namespace test_runtime
