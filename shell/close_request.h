// The window's close request until the page answers it. A request sent before the page can
// hear it (SIGTERM while the page loads) is asked again once the page has loaded. A page that
// has posted anything since it loaded can answer, and is waited for however long (it may be
// asking the user itself); only a page that cannot answer (its load failed, its web process
// is gone, or it has posted nothing since it loaded) is closed without its answer, after a
// while, when no download or extraction runs that the page never agreed to stop.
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
    kNotDue,       // nothing held, or a later request moved the deadline: a later check decides
    kClose,        // the page cannot answer and nothing would be lost: close as doClose would
    kWaitMore,     // the page cannot answer, but its own close is winding work down: check again later
    kGiveUp,       // the page cannot answer while work runs that the user never agreed to stop
    kLeaveToPage,  // the page can answer: it decides, however long it takes
  };

  // A close request went to the page. True when the deadline was armed by it (the caller
  // schedules a check for Wait() from now).
  bool Asked(Clock::time_point now);
  // The page answered (doClose or doCloseOverride).
  void Answered();
  // A document of the page finished loading. True when a held request must be asked again;
  // the deadline then starts afresh.
  bool PageLoaded(Clock::time_point now);
  // The page posted a message: it is alive and can answer.
  void Heard() { heard_ = true; }
  // Another document took the top frame: it has posted nothing yet.
  void NewDocument() { heard_ = false; }
  // The page can no longer answer (its load failed, its web process ended). True when a held
  // request's deadline was armed again by it (the caller schedules a check).
  bool PageLost(Clock::time_point now);
  // The scheduled check. workRunning: a download or extraction runs; closing: the page has
  // already agreed to close once (its work is being cancelled).
  Deadline Check(Clock::time_point now, bool workRunning, bool closing);

  bool Pending() const { return pending_; }
  // The current document has posted a message since it came, and is not lost.
  bool PageCanAnswer() const { return heard_; }
  // How far ahead the deadline armed last lies.
  std::chrono::milliseconds Wait() const { return wait_; }

 private:
  bool pending_ = false;
  bool loaded_ = false;
  bool heard_ = false;  // the current document has posted a message, and is not lost
  std::chrono::milliseconds wait_ = kAnswerWait;
  std::optional<Clock::time_point> deadline_;
};
