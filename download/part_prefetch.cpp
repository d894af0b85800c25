/*
 * Runs one thread per further connection that waits a short while for the first answer and, if it
 * stays out, asks for its part of the file over a connection of its own. Each slot goes from
 * Waiting to Sending to Answered, or to Skipped, which also marks an answer already taken. States
 * change under mutex_, while the network work runs outside it and is ended through the slot's
 * cancel flag. FirstAnswered has to come before Asked: from then on no waiting slot can start
 * sending, so the result can be relied on.
 */
#include "download/part_prefetch.h"

#include <string>
#include <system_error>

#include "diagnostics/logger.h"

namespace {
constexpr char kCategory[] = "Engine.Download";
}  // namespace

PartPrefetch::PartPrefetch(const RangedSetup& setup)
    : setup_(setup), slots_(setup.connections), cancel_(new std::atomic<bool>[setup.connections]) {
  for (uint32_t slot = 0; slot < setup_.connections; ++slot) cancel_[slot].store(false);
  for (uint32_t slot = 1; slot < setup_.connections; ++slot) {
    try {
      threads_.emplace_back([this, slot] { Send(slot); });
    } catch (const std::system_error&) {
      std::lock_guard lock(mutex_);
      // These slots have no thread to answer for them. The exception must not leave the
      // constructor, as destroying the threads already started without joining them would end the
      // program.
      for (uint32_t rest = slot; rest < setup_.connections; ++rest) slots_[rest].state = State::Skipped;
      break;
    }
  }
}

PartPrefetch::~PartPrefetch() {
  // Without the flags set first, the joins could last as long as the requests' timeouts.
  Stop();
  for (std::thread& thread : threads_) thread.join();
}

void PartPrefetch::FirstAnswered() {
  {
    std::lock_guard lock(mutex_);
    answered_ = true;
    for (Slot& slot : slots_) {
      if (slot.state == State::Waiting) slot.state = State::Skipped;
    }
  }
  changed_.notify_all();
}

void PartPrefetch::Stop() {
  // Answers nobody took are closed now, not at the end of the download: a connection left
  // half-used holds the server's side too.
  std::vector<EarlyPart> untaken;
  {
    // Under the lock, so a waiting thread cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    stop_.store(true);
    for (uint32_t slot = 0; slot < setup_.connections; ++slot) cancel_[slot].store(true);
    for (Slot& slot : slots_) {
      if (slot.state == State::Answered) {
        // Moved out so that the requests and connections close after the lock is released, when
        // untaken goes out of scope.
        untaken.push_back(std::move(slot.part));
        slot.state = State::Skipped;
      }
    }
  }
  changed_.notify_all();
}

void PartPrefetch::Abandon(uint32_t slot) {
  EarlyPart untaken;
  {
    std::lock_guard lock(mutex_);
    if (slot == 0 || slot >= slots_.size()) return;
    cancel_[slot].store(true);
    // Kept apart from the state because Send still sets Answered when its request ends; Take
    // checks this flag as well.
    slots_[slot].abandoned = true;
    if (slots_[slot].state == State::Answered) {
      untaken = std::move(slots_[slot].part);
      slots_[slot].state = State::Skipped;
    }
  }
  changed_.notify_all();
}

bool PartPrefetch::Asked(uint32_t slot) {
  std::lock_guard lock(mutex_);
  return slot < slots_.size() && slot > 0 && !stop_.load() &&
         (slots_[slot].state == State::Sending || slots_[slot].state == State::Answered);
}

bool PartPrefetch::Take(uint32_t slot, EarlyPart& part) {
  std::unique_lock lock(mutex_);
  if (slot == 0 || slot >= slots_.size()) return false;
  changed_.wait(lock, [&] { return stop_.load() || slots_[slot].abandoned || slots_[slot].state != State::Sending; });
  // A failed attempt also counts as Answered, so after true the caller must still look at
  // part.error.
  if (stop_.load() || slots_[slot].abandoned || slots_[slot].state != State::Answered) return false;
  part = std::move(slots_[slot].part);
  slots_[slot].state = State::Skipped;
  return true;
}

void PartPrefetch::Send(uint32_t slot) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kRangedMinimumAnswerWait, [this] { return answered_ || stop_.load(); });
    if (slots_[slot].state != State::Waiting || answered_ || stop_.load()) {
      slots_[slot].state = State::Skipped;
      return;
    }
    slots_[slot].state = State::Sending;
  }
  EarlyPart part;
  const uint64_t first = EarlyPartStart(slot, setup_.connections);
  // The range's last byte is inclusive: with 4 connections, slot 1 asks for 16777216-33554431, the
  // second 16 MiB.
  const uint64_t last = EarlyPartStart(slot + 1, setup_.connections) - 1;
  const std::string range = std::to_string(first) + "-" + std::to_string(last);
  if (slot == 1) {
    Logger::Log(LogLevel::Debug, kCategory,
                "No answer within " + std::to_string(kRangedMinimumAnswerWait.count()) + " ms; asking for " +
                    std::to_string(setup_.connections - 1) + " parts ahead");
  }
  part.connection = setup_.session->Connect(setup_.host, setup_.port, part.error);
  if (part.connection) {
    part.request = part.connection->OpenRequest("GET", setup_.pathAndQuery, setup_.https, part.error);
  }
  if (part.request) {
    part.request->SetTimeouts(setup_.timeouts);
    part.request->SetCancelFlag(&cancel_[slot]);
    // No If-Range here, since the first answer that would supply the validator is not in yet.
    part.error = part.request->AddHeaders(setup_.headers + "Range: bytes=" + range + "\r\n");
    const auto sent = std::chrono::steady_clock::now();
    if (part.error.ok()) part.error = part.request->Send();
    if (part.error.ok()) part.error = part.request->ReceiveResponse();
    part.latency = std::chrono::steady_clock::now() - sent;
  }
  // From here on, an ok error guarantees a request to read headers from.
  if (part.error.ok() && !part.request) part.error = platform::HttpError(platform::kErrorHttpInternal);
  // An answer that is no part (the whole file, a refusal) is closed at once: its server would
  // otherwise push its body at this connection until the download has decided.
  if (part.error.ok()) part.headers = HeadersOf(*part.request);
  if (part.error.ok() && part.headers.status != 206) {
    part.request.reset();
    part.connection.reset();
  }
  {
    std::lock_guard lock(mutex_);
    // Stop collects only answers already stored, so a later one is dropped here and closes when
    // Send returns.
    if (stop_.load()) {
      slots_[slot].state = State::Skipped;
    } else {
      slots_[slot].part = std::move(part);
      slots_[slot].state = State::Answered;
    }
  }
  changed_.notify_all();
}
