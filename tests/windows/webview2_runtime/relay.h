// The line to the test's harness on 127.0.0.1 (VRH_WV2_RELAY names the port): one JSON object
// per line each way. The harness stands for the browser: it loads the page, runs the scripts
// and sends the page's messages and navigations; each line it sends is handled on the UI
// thread through the queue.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ui_queue.h"

namespace test_runtime {

class Relay {
 public:
  using Receiver = std::function<void(const nlohmann::json& message)>;

  // Connected, with its reader running; null when no port is set or nobody answers.
  static Relay* Connect(UiQueue& queue, Receiver receiver);

  // Any thread.
  void Send(const nlohmann::json& message);

 private:
  Relay(uintptr_t socket, UiQueue& queue, Receiver receiver)
      : socket_(socket), queue_(queue), receiver_(std::move(receiver)) {}
  void ReadLines();

  uintptr_t socket_;  // a SOCKET
  UiQueue& queue_;
  Receiver receiver_;
  std::mutex sendMutex_;
};

}  // namespace test_runtime
