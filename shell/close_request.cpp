#include "shell/close_request.h"

namespace {

// A timer may fire a little before the clock reaches the deadline it was set for.
constexpr std::chrono::milliseconds kTimerSlack{50};

}  // namespace

bool CloseRequest::Asked(Clock::time_point now) {
  pending_ = true;
  // A repeated request keeps the running deadline, so asking again cannot postpone the close.
  if (deadline_) return false;
  wait_ = loaded_ ? kAnswerWait : kFirstLoadWait;
  deadline_ = now + wait_;
  return true;
}

void CloseRequest::Answered() {
  pending_ = false;
  deadline_.reset();
}

bool CloseRequest::PageLoaded(Clock::time_point now) {
  loaded_ = true;
  if (!pending_) return false;
  wait_ = kAnswerWait;
  deadline_ = now + wait_;
  return true;
}

bool CloseRequest::PageLost(Clock::time_point now) {
  heard_ = false;
  if (!pending_) return false;
  wait_ = kAnswerWait;
  deadline_ = now + wait_;
  return true;
}

CloseRequest::Deadline CloseRequest::Check(Clock::time_point now, bool workRunning, bool closing) {
  if (!pending_ || !deadline_ || now + kTimerSlack < *deadline_) return Deadline::kNotDue;
  if (heard_) {
    // Held until the page answers, or until it is lost (which arms a new deadline).
    deadline_.reset();
    return Deadline::kLeaveToPage;
  }
  if (!workRunning) return Deadline::kClose;
  if (closing) {
    wait_ = kAnswerWait;
    deadline_ = now + wait_;
    return Deadline::kWaitMore;
  }
  deadline_.reset();
  return Deadline::kGiveUp;
}
