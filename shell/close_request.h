// The window's close request until the page answers it. A request sent before the page can
// hear it (SIGTERM while the page loads) is asked again once the page has loaded, and a page
// that never answers (it failed to start, or defines no requestClose) cannot keep the window
// open: after a while with no download or extraction running, the window closes by itself.
#pragma once

#include <chrono>
#include <optional>

class CloseRequest {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kAnswerWait{5000};
  // Before the page has loaded at all it cannot answer: a request then waits for the load
  // (and is asked again there) up to this long.
  static constexpr std::chrono::milliseconds kFirstLoadWait{30000};

  enum class Deadline {
    kNotDue,    // nothing held, or a later request moved the deadline: a later check decides
    kClose,     // no answer and nothing would be lost: close now
    kWaitMore,  // no answer, but the page's own close is winding work down: check again later
    kGiveUp,    // no answer while work runs that the user never agreed to stop: leave it to them
  };

  // A close request went to the page. True when the deadline was armed by it (the caller
  // schedules a check for Wait() from now).
  bool Asked(Clock::time_point now);
  // The page answered (doClose or doCloseOverride).
  void Answered();
  // A document of the page finished loading. True when a held request must be asked again;
  // the deadline then starts afresh.
  bool PageLoaded(Clock::time_point now);
  // The scheduled check. workRunning: a download or extraction runs; closing: the page has
  // already agreed to close once (its work is being cancelled).
  Deadline Check(Clock::time_point now, bool workRunning, bool closing);

  bool Pending() const { return pending_; }
  // How far ahead the deadline armed last lies.
  std::chrono::milliseconds Wait() const { return wait_; }

 private:
  bool pending_ = false;
  bool loaded_ = false;
  std::chrono::milliseconds wait_ = kAnswerWait;
  std::optional<Clock::time_point> deadline_;
};
