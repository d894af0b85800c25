// Parts asked for before the first answer: a server that has not answered the whole-file
// request within the near-server wait is far enough away that the parts' own connections
// (connect, TLS handshake, request: two to four round trips) would start long after the first
// answer's bytes. So each further connection sends its range request at once, for the part a
// file of the usual size would give it, and the ranged download takes the answer over when
// the first answer shows a file it splits; otherwise the requests are dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "download/ranged_download.h"

// What an early part request brought: its connection, the request with its answer's headers
// in (or the error of the attempt), and how long the answer took after the request went out.
// An answer that is no part has its headers kept and its request and connection closed.
struct EarlyPart {
  std::unique_ptr<platform::HttpConnection> connection;
  std::unique_ptr<platform::HttpRequest> request;
  AnswerHeaders headers;  // status 0: no answer came
  ErrorValue error;
  std::chrono::steady_clock::duration latency{};
};

class PartPrefetch {
 public:
  // Starts one waiting thread per further connection (setup.connections - 1); each sends its
  // request once the near-server wait has passed without FirstAnswered. setup must outlive this.
  explicit PartPrefetch(const RangedSetup& setup);
  ~PartPrefetch();
  PartPrefetch(const PartPrefetch&) = delete;
  PartPrefetch& operator=(const PartPrefetch&) = delete;

  // The first answer is in (or has failed): connections still waiting send nothing.
  void FirstAnswered();
  // Ends every request not taken yet (within about 100 ms) and wakes Take; for good.
  void Stop();
  // Ends slot's request unless taken yet, and wakes its Take: its part went to another connection.
  void Abandon(uint32_t slot);
  // After FirstAnswered: whether connection slot (1 .. connections-1) has asked for
  // EarlyPartStart(slot, connections) to EarlyPartStart(slot + 1, connections).
  bool Asked(uint32_t slot);
  // Waits for slot's answer headers; false when nothing was asked or Stop or Abandon came first.
  bool Take(uint32_t slot, EarlyPart& part);

 private:
  enum class State { Waiting, Skipped, Sending, Answered };
  struct Slot {
    State state = State::Waiting;
    EarlyPart part;
    bool abandoned = false;
  };
  void Send(uint32_t slot);

  const RangedSetup& setup_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool answered_ = false;  // under mutex_
  std::atomic<bool> stop_{false};
  // Under mutex_; index 0 is the first answer's and stays unused.
  std::vector<Slot> slots_;
  // Each slot's request ends once its flag is set (by Stop for all, by Abandon for one).
  std::unique_ptr<std::atomic<bool>[]> cancel_;
  std::vector<std::thread> threads_;
};
