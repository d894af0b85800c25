// Which progress reports of a transfer go to the page. Each report is a script the web view
// runs, at a cost in the page's processes, and a person sees no more than a few changes of the
// bar a second: so reports go out at most about 20 a second (after a first few at once) and,
// when the size is known, only when the thousandths of the file rise. The first report, the
// one of the whole file and one at least every second while bytes arrive always go out.
#pragma once

#include <chrono>
#include <cstdint>

class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr auto kInterval = std::chrono::milliseconds(50);
  // Reports that may go out at once before the interval holds them back (a small file is
  // reported block by block).
  static constexpr uint32_t kBurst = 4;
  // Bytes that keep arriving are reported at least this often, whatever their share of the file.
  static constexpr auto kHeartbeat = std::chrono::seconds(1);

  // True when the report of done bytes of todo (0 or all bits set while the size is unknown)
  // should go out at now; a true answer counts it as sent.
  bool Admit(uint64_t done, uint64_t todo, Clock::time_point now = Clock::now());
  // True when done differs from the last report sent: the final count is still owed.
  bool Owes(uint64_t done) const { return !sentAny_ || done != lastDone_; }

 private:
  bool TakeToken(Clock::time_point now);

  bool sentAny_ = false;
  uint64_t lastDone_ = 0;
  int32_t lastPermille_ = 0;
  Clock::time_point lastSent_{};
  uint32_t tokens_ = kBurst;
  Clock::time_point refilled_{};
};

// Thousandths of done in todo, truncated; 0 while the size is unknown.
int32_t Permille(uint64_t done, uint64_t todo);
