#include "download/ranged_download.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/result_codes.h"
#include "diagnostics/logger.h"
#include "download/body_reader.h"
#include "download/busy_hosts.h"
#include "download/part_prefetch.h"
#include "download/retry_schedule.h"
#include "download/throughput.h"
#include "platform/background_sha256.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCategory[] = "Engine.Download";
constexpr size_t kBlockBytes = kPartBlockBytes;
// How long a first answer that broke before any part came right waits for one to come right
// before it goes on alone (and fails there as it would alone).
constexpr auto kProbeWait = std::chrono::seconds(10);
constexpr auto kWatchInterval = std::chrono::milliseconds(50);
// A first answer whose body has not shown its pace by then (the longest span looked at, 50 ms,
// and the wait for its first block) is taken as far, so a silent one holds no part back.
constexpr auto kJudgeDeadline = std::chrono::milliseconds(250);
// Digest input taken per look of the worker, so a cancel is seen between them.
constexpr int kDigestBlocksPerLook = 16;
constexpr int64_t kLogIntervalMs = 2000;

enum class Phase {
  Probing,  // no part has come right yet
  Ranged,   // a part came right: the file comes in parts
  Alone,    // the first answer goes on alone
};

// How a connection's work on one part ended.
enum class Fetched {
  Done,  // the part is in (or what is left of it went to another connection)
  Lost,  // the part went back to the plan (or to the whole-file answer): take another
  Stop,  // the connection stops
};

// The shared state of one ranged download.
//
// Threads: the download worker (Run: the watch, the digest's read-back, progress) and one
// thread per connection slot (0: the first answer, then a range connection like the others).
// What they share and what guards it:
//   mutex_ (with changed_): plan_, phase_, judged_, first pace, failed_/error_/message_,
//     connectionsLeft_, handedBack_, firstByte_, changedFlag_;
//   writeMutex_: the file's writes (one at a time);
//   digestMutex_: hashed_ and the digest's input;
//   atomics: abort_, stopRanges_ and one stop flag per slot (each slot's requests end when
//     its flag is set).
// first_ and blocks_[slot] belong to slot's thread (first_ to the worker again once handed back).
class RangedRun {
 public:
  RangedRun(const RangedSetup& setup, uint64_t total, platform::WritableFile& file, AnswerHeaders first)
      : setup_(setup),
        total_(total),
        file_(file),
        firstAnswer_(std::move(first)),
        validator_(PartValidator(firstAnswer_)),
        plan_(total, setup.connections),
        slotStop_(new std::atomic<bool>[setup.connections]),
        blocks_(setup.connections) {
    for (uint32_t slot = 0; slot < setup_.connections; ++slot) slotStop_[slot].store(false);
  }

  RangedResult Run(std::unique_ptr<platform::HttpRequest>& first, platform::BackgroundSha256* digest, ActionResult& record,
                   const ResultSink& onProgress);

 private:
  void FirstConnection();
  void RangeConnection(uint32_t slot);
  // Fetches part index for slot until it is in; connection (made on first need into own) carries
  // the requests. early, when given, is the part's request already sent (its answer's headers in).
  Fetched FetchPart(uint32_t slot, size_t index, std::unique_ptr<platform::HttpConnection>& own,
                    platform::HttpConnection*& connection, EarlyPart* early);
  // A range answer that does not fit: before any part came right the first answer goes on
  // alone, afterwards the download fails.
  void RefusePartAnswer(uint32_t error, const std::string& message);
  void Fail(uint32_t error, const std::string& message);
  void NoteFirstByte();
  // Under mutex_: slot's part went back to the plan; its request ends.
  void ReturnLocked(uint32_t slot);
  // Under mutex_: the first answer's pace so far (bytes of its body at now) decides near or far.
  void JudgeLocked(uint64_t bytes, Clock::time_point now);
  // Waits until the first answer's pace is judged; false when slot is not to read part index.
  bool WaitUntilJudged(size_t index, uint32_t slot);
  bool Owns(size_t index, uint32_t slot);
  std::vector<char>& Block(uint32_t slot);
  // One write at a time: writers of the same file queue on the kernel's lock by spinning, which
  // costs more CPU than the writes; here they sleep. No position: at the file's own position.
  uint32_t WriteFile(std::optional<uint64_t> position, const char* data, size_t size);
  // Hands the block just written at position to the digest when it extends what the digest
  // has; the worker reads back from the file whatever is not handed over this way.
  void OfferToDigest(uint64_t position, std::vector<char>& block, size_t size);
  // Reads back from the file what has arrived whole but was not handed over; false on failure.
  bool DigestFromFile(uint64_t prefix, std::vector<char>& block, int maxBlocks);
  bool Stopping() const { return stopRanges_.load(); }
  // Ends every range request, those asked for early included.
  void StopRangeRequests();
  void StopAll();
  std::string WriteFailure(uint32_t error) const {
    return "Failed to write the archive to " + setup_.destinationPath + " (error " + std::to_string(error) + ")";
  }

  const RangedSetup& setup_;
  const uint64_t total_;
  platform::WritableFile& file_;
  const AnswerHeaders firstAnswer_;
  const std::optional<std::string> validator_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool changedFlag_ = false;
  PartPlan plan_;
  Phase phase_ = Phase::Probing;
  bool judged_ = false;  // the first answer's pace has decided whether parts are read
  std::optional<Clock::time_point> firstBlockAt_;
  uint64_t firstBlockBytes_ = 0;
  Clock::time_point started_{};  // when the parts were laid out
  bool failed_ = false;
  uint32_t error_ = 0;
  std::string message_;
  size_t connectionsLeft_ = 0;
  bool handedBack_ = false;  // the first answer goes on alone and is back with the worker
  std::optional<Clock::time_point> firstByte_;

  platform::BackgroundSha256* digest_ = nullptr;
  std::mutex writeMutex_;
  std::mutex digestMutex_;
  uint64_t hashed_ = 0;  // bytes handed to the digest, from the start on

  std::unique_ptr<platform::HttpRequest> first_;
  // abort_ stops the first answer (cancel, failure); stopRanges_ every range request as well
  // (also when the first answer goes on alone).
  std::atomic<bool> abort_{false};
  std::atomic<bool> stopRanges_{false};
  std::unique_ptr<std::atomic<bool>[]> slotStop_;
  std::vector<std::vector<char>> blocks_;  // each slot's one read block, made on first use
  uint32_t early_ = 0;  // parts asked for before the first answer, laid out; set before the threads start
};

void RangedRun::StopRangeRequests() {
  stopRanges_.store(true);
  // Slot 0 reads the first answer until it turns into a range connection: its own flag ends
  // it only with everything else (StopAll).
  for (uint32_t slot = 1; slot < setup_.connections; ++slot) slotStop_[slot].store(true);
  if (setup_.prefetch) setup_.prefetch->Stop();
}

void RangedRun::StopAll() {
  {
    // Under the lock, so a connection about to wait for the state cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    abort_.store(true);
    StopRangeRequests();
    slotStop_[0].store(true);
    changedFlag_ = true;
  }
  changed_.notify_all();
}

void RangedRun::Fail(uint32_t error, const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    if (!failed_) {
      failed_ = true;
      error_ = error;
      message_ = message;
    }
    changedFlag_ = true;
  }
  StopAll();
}

void RangedRun::RefusePartAnswer(uint32_t error, const std::string& message) {
  Phase before;
  {
    std::lock_guard lock(mutex_);
    before = phase_;
    if (phase_ == Phase::Probing) {
      phase_ = Phase::Alone;
      changedFlag_ = true;
    }
  }
  // Another connection's refusal (or the near judgement) already left the first answer alone:
  // this one just stops.
  if (before == Phase::Alone) return;
  if (before == Phase::Ranged) {
    Fail(error, message);
    return;
  }
  Logger::Log(LogLevel::Info, kCategory, message + "; the download goes on over one connection");
  StopRangeRequests();
  changed_.notify_all();
}

void RangedRun::NoteFirstByte() {
  std::lock_guard lock(mutex_);
  if (!firstByte_) firstByte_ = Clock::now();
}

void RangedRun::ReturnLocked(uint32_t slot) {
  slotStop_[slot].store(true);
  if (setup_.prefetch) setup_.prefetch->Abandon(slot);
  changedFlag_ = true;
}

void RangedRun::JudgeLocked(uint64_t bytes, Clock::time_point now) {
  if (judged_) return;
  if (!firstBlockAt_) {
    firstBlockAt_ = now;
    firstBlockBytes_ = bytes;
    return;
  }
  const std::optional<bool> near =
      OneConnectionSuffices(bytes - firstBlockBytes_, now - *firstBlockAt_, setup_.answerWait);
  if (!near) return;
  judged_ = true;
  changedFlag_ = true;
  if (*near && phase_ == Phase::Probing) {
    phase_ = Phase::Alone;
    Logger::Log(LogLevel::Info, kCategory,
                "The first answer alone comes at " +
                    FormatFloat(MegabitsPerSecond(static_cast<double>(bytes - firstBlockBytes_),
                                                  MillisecondsBetween(*firstBlockAt_, now))) +
                    " Mbps; the download goes on over one connection");
    StopRangeRequests();
  }
}

bool RangedRun::WaitUntilJudged(size_t index, uint32_t slot) {
  std::unique_lock lock(mutex_);
  auto gone = [&] { return failed_ || abort_.load() || phase_ == Phase::Alone || plan_.part(index).owner != slot; };
  changed_.wait(lock, [&] { return judged_ || gone(); });
  return !gone() && !Stopping();
}

bool RangedRun::Owns(size_t index, uint32_t slot) {
  std::lock_guard lock(mutex_);
  return plan_.part(index).owner == slot;
}

std::vector<char>& RangedRun::Block(uint32_t slot) {
  if (blocks_[slot].empty()) blocks_[slot].resize(kBlockBytes);
  return blocks_[slot];
}

uint32_t RangedRun::WriteFile(std::optional<uint64_t> position, const char* data, size_t size) {
  std::lock_guard lock(writeMutex_);
  return (position ? file_.WriteAt(*position, data, size) : file_.Write(data, size)).code;
}

void RangedRun::OfferToDigest(uint64_t position, std::vector<char>& block, size_t size) {
  if (!digest_) return;
  // Never wait here: when the worker is reading back, it reads this block too.
  std::unique_lock lock(digestMutex_, std::try_to_lock);
  if (!lock.owns_lock() || hashed_ != position) return;
  digest_->Submit(block, size);
  hashed_ += size;
}

bool RangedRun::DigestFromFile(uint64_t prefix, std::vector<char>& block, int maxBlocks) {
  for (int i = 0; i < maxBlocks; ++i) {
    // A block at a time, so a connection at the front can hand over its own in between.
    std::lock_guard lock(digestMutex_);
    if (hashed_ >= prefix) break;
    size_t n = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, prefix - hashed_));
    if (const ErrorValue error = file_.ReadAt(hashed_, block.data(), want, n); !error.ok() || n == 0) return false;
    digest_->Submit(block, n);
    hashed_ += n;
  }
  return true;
}

// The first answer carries the whole file. While no part has come right it runs on over the
// parts that follow its own as long as nothing of them has come, so a late part costs no
// more than it is late; once parts come right it stops at the end of its part and takes parts
// of its own, or it goes on alone.
void RangedRun::FirstConnection() {
  std::vector<char>& block = Block(0);
  uint64_t position = 0;
  BodyEnd end;
  while (true) {
    end = ReadBody(
        *first_, block,
        [&]() -> size_t {
          std::lock_guard lock(mutex_);
          if (abort_.load() || phase_ == Phase::Alone) return 0;
          return static_cast<size_t>(plan_.Reserve(0, 0, position));
        },
        [&](std::vector<char>& data, size_t n) -> uint32_t {
          NoteFirstByte();
          if (const uint32_t error = WriteFile(std::nullopt, data.data(), n); error != 0) return error;
          OfferToDigest(position, data, n);
          position += n;
          {
            std::lock_guard lock(mutex_);
            const Clock::time_point now = Clock::now();
            plan_.Wrote(0, 0, n, now);
            JudgeLocked(position, now);
            changedFlag_ = true;
          }
          changed_.notify_all();
          return 0;
        });
    if (end.kind == BodyEnd::Kind::TakeError) {
      Fail(end.error.code, WriteFailure(end.error.code));
      return;
    }
    if (end.kind != BodyEnd::Kind::Enough) break;
    std::optional<uint32_t> dropped;
    {
      std::lock_guard lock(mutex_);
      if (abort_.load() || phase_ != Phase::Probing || plan_.part(0).owner != 0u) break;
      if (!plan_.ExtendFirst(dropped)) break;
      if (dropped) ReturnLocked(*dropped);
    }
  }

  const bool broken = end.kind != BodyEnd::Kind::Enough;
  {
    std::unique_lock lock(mutex_);
    if (!judged_) {
      // Its part ended (or it broke) before its pace could tell: the parts decide.
      judged_ = true;
      changedFlag_ = true;
    }
    changed_.notify_all();
    if (broken && phase_ == Phase::Probing) {
      changed_.wait_for(lock, kProbeWait, [this] { return phase_ != Phase::Probing || failed_ || abort_.load(); });
      if (phase_ == Phase::Probing) {
        phase_ = Phase::Alone;
        Logger::Log(LogLevel::Info, kCategory,
                    "No part of the file came in time; the download goes on over one connection");
      }
    }
    if (failed_ || abort_.load()) return;
    // Not broken and still probing: it has read the whole file itself.
    if (phase_ == Phase::Probing) return;
    if (phase_ == Phase::Alone) {
      // The stream goes back to the worker as it stands; a broken one fails there as it would alone.
      handedBack_ = true;
      changedFlag_ = true;
      StopRangeRequests();
      lock.unlock();
      changed_.notify_all();
      return;
    }
  }
  // Parts come right: the first answer's connection is not worth finishing.
  first_.reset();
  RangeConnection(0);
}

void RangedRun::RangeConnection(uint32_t slot) {
  std::unique_ptr<platform::HttpConnection> own;
  platform::HttpConnection* connection = slot == 0 ? setup_.connection : nullptr;
  // The first connection goes on with the rest of its own part first (unless it went back);
  // a part asked for before the first answer goes on over the connection that asked for it,
  // and one whose attempt failed is asked again afresh.
  if (slot == 0 && FetchPart(0, 0, own, connection, nullptr) == Fetched::Stop) return;
  // The plan lays the early parts out as parts 1 to early_, one for each of those slots.
  if (slot != 0 && slot <= early_) {
    EarlyPart asked;
    bool answered = false;
    if (setup_.prefetch && setup_.prefetch->Take(slot, asked) && asked.error.ok()) {
      own = std::move(asked.connection);
      connection = own.get();
      answered = asked.headers.status != 0;
    }
    if (FetchPart(slot, slot, own, connection, answered ? &asked : nullptr) == Fetched::Stop) return;
  }
  while (true) {
    std::optional<size_t> index;
    {
      std::unique_lock lock(mutex_);
      while (true) {
        if (Stopping() || failed_ || phase_ == Phase::Alone || plan_.Complete()) {
          plan_.SetIdle(slot, false);
          return;
        }
        // No new part is asked for before the first answer's pace is judged.
        if (judged_) {
          // Whatever returned this slot's last part is done with it.
          slotStop_[slot].store(false);
          index = plan_.Claim(slot, phase_ == Phase::Ranged, Clock::now());
          if (index) break;
        }
        plan_.SetIdle(slot, true);
        changed_.wait_for(lock, kWatchInterval);
      }
      plan_.SetIdle(slot, false);
    }
    if (FetchPart(slot, *index, own, connection, nullptr) == Fetched::Stop) return;
  }
}

Fetched RangedRun::FetchPart(uint32_t slot, size_t index, std::unique_ptr<platform::HttpConnection>& own,
                             platform::HttpConnection*& connection, EarlyPart* early) {
  std::vector<char>& block = Block(slot);
  int attempt = 0;
  while (true) {
    uint64_t position = 0;
    uint64_t end = 0;
    {
      // The part's end moves down when another connection takes its back.
      std::lock_guard lock(mutex_);
      const PartPlan::Part& part = plan_.part(index);
      if (part.owner != slot) return Fetched::Lost;
      position = part.Position();
      end = part.end;
    }
    if (position >= end) return Fetched::Done;
    if (Stopping()) return Fetched::Stop;
    const std::string range = std::to_string(position) + "-" + std::to_string(end - 1);

    uint32_t error = 0;
    std::string failure;
    bool passing = false;  // a refusal worth asking again
    std::optional<uint32_t> retryAfterMs;
    std::unique_ptr<platform::HttpRequest> request;
    AnswerHeaders answer;
    Clock::duration latency{};
    if (early) {
      request = std::move(early->request);
      if (request) request->SetCancelFlag(&slotStop_[slot]);
      answer = early->headers;
      latency = early->latency;
      early = nullptr;
    } else {
      if (!connection) {
        ErrorValue connectError;
        own = setup_.session->Connect(setup_.host, setup_.port, connectError);
        connection = own.get();
        error = connectError.code;
        if (!connection && error == 0) error = platform::kErrorHttpInternal;
        failure = "Connection " + std::to_string(slot) + " could not be opened (error " + std::to_string(error) + ")";
      }
      if (connection) {
        ErrorValue layerError;
        request = connection->OpenRequest("GET", setup_.pathAndQuery, setup_.https, layerError);
        if (!request) {
          Fail(!layerError.ok() ? layerError.code : platform::kErrorHttpInternal,
               "A request for bytes " + range + " could not be made");
          return Fetched::Stop;
        }
        request->SetTimeouts(setup_.timeouts);
        request->SetCancelFlag(&slotStop_[slot]);
        layerError = request->AddHeaders(setup_.headers + "Range: bytes=" + range +
                                         "\r\nIf-Range: " + validator_.value_or("") + "\r\n");
        const Clock::time_point sent = Clock::now();
        if (layerError.ok()) layerError = request->Send();
        if (layerError.ok()) layerError = request->ReceiveResponse();
        latency = Clock::now() - sent;
        error = layerError.code;
        if (error == 0) answer = HeadersOf(*request);
      } else {
        Phase phase;
        {
          std::lock_guard lock(mutex_);
          phase = phase_;
        }
        if (phase == Phase::Probing) {
          RefusePartAnswer(error, failure);
          return Fetched::Stop;
        }
      }
    }

    uint64_t got = 0;
    if (error == 0 && answer.status != 0) {
      const PartAnswer verdict = CheckPartAnswer(answer, range, position, end, total_, firstAnswer_);
      Phase phase;
      {
        std::lock_guard lock(mutex_);
        phase = phase_;
      }
      if (verdict.verdict == PartAnswer::Verdict::Busy && BusyHosts::IsBusyStatus(answer.status) && setup_.busyHosts) {
        setup_.busyHosts->Add(setup_.host, setup_.port);
      }
      if (verdict.verdict != PartAnswer::Verdict::Good &&
          (verdict.verdict != PartAnswer::Verdict::Busy || phase != Phase::Ranged)) {
        RefusePartAnswer(verdict.error, verdict.message);
        return Fetched::Stop;
      }
      if (verdict.verdict == PartAnswer::Verdict::Busy) {
        // Once parts flow, one refused part is asked for again, as a failed one is.
        error = verdict.error;
        failure = verdict.message;
        passing = true;
        retryAfterMs = verdict.retryAfterMs;
        request.reset();
      } else {
        if (!WaitUntilJudged(index, slot)) return Owns(index, slot) ? Fetched::Stop : Fetched::Lost;
        {
          std::lock_guard lock(mutex_);
          if (phase_ == Phase::Alone) return Fetched::Stop;
          if (!plan_.Answered(index, slot, latency, Clock::now())) return Fetched::Lost;
          if (phase_ == Phase::Probing) phase_ = Phase::Ranged;
          changedFlag_ = true;
        }
        changed_.notify_all();

        const uint64_t last = verdict.last;
        const BodyEnd body = ReadBody(
            *request, block,
            [&]() -> size_t {
              if (Stopping() || position > last) return 0;
              std::lock_guard lock(mutex_);
              return static_cast<size_t>(std::min(plan_.Reserve(index, slot, position), last + 1 - position));
            },
            [&](std::vector<char>& data, size_t n) -> uint32_t {
              NoteFirstByte();
              if (const uint32_t writeError = WriteFile(position, data.data(), n); writeError != 0) return writeError;
              OfferToDigest(position, data, n);
              position += n;
              got += n;
              {
                std::lock_guard lock(mutex_);
                plan_.Wrote(index, slot, n, Clock::now());
                changedFlag_ = true;
              }
              changed_.notify_all();
              return 0;
            });
        if (body.kind == BodyEnd::Kind::TakeError) {
          Fail(body.error.code, WriteFailure(body.error.code));
          return Fetched::Stop;
        }
        if (body.kind == BodyEnd::Kind::Enough) {
          if (Stopping()) return Fetched::Stop;
          if (position > last) {
            // Reading on to the end of the body leaves the connection for the next part.
            size_t rest = 0;
            request->QueryDataAvailable(rest);
          }
          // Otherwise the rest of this answer went to another connection (or the part went back).
          continue;
        }
        error = body.kind == BodyEnd::Kind::ReadError ? body.error.code : platform::kErrorConnectionError;
      }
    }

    if (Stopping()) return Fetched::Stop;
    // A part returned to the plan ends its request: no failure of the download.
    if (!Owns(index, slot)) return Fetched::Lost;
    // A failure that moved the part on starts the count afresh.
    if (got > 0) attempt = 0;
    if (attempt >= kHttpRetryLimit || !(passing || IsRetryableHttpError(error))) {
      Fail(error, !failure.empty() ? failure
                                   : "The request for bytes " + range + " failed with error " + std::to_string(error));
      return Fetched::Stop;
    }
    const uint32_t pauseMs = std::min<uint32_t>(std::max(HttpRetryPauseMs(attempt), retryAfterMs.value_or(0)), 30000);
    Logger::Log(LogLevel::Debug, kCategory,
                "Bytes " + range + " failed with " + std::to_string(error) + ", retrying in " + std::to_string(pauseMs) +
                    " ms");
    request.reset();
    {
      std::lock_guard lock(mutex_);
      plan_.Pausing(index, slot, true, Clock::now());
    }
    setup_.sleep(pauseMs, slotStop_[slot]);
    {
      std::lock_guard lock(mutex_);
      plan_.Pausing(index, slot, false, Clock::now());
    }
    ++attempt;
  }
}

RangedResult RangedRun::Run(std::unique_ptr<platform::HttpRequest>& first, platform::BackgroundSha256* digest,
                            ActionResult& record, const ResultSink& onProgress) {
  RangedResult result;
  digest_ = digest;
  // The parts asked for early are used from the second connection on, as far as each one in
  // turn was asked for and lies in the file.
  uint32_t early = 0;
  while (setup_.prefetch && early + 1 < setup_.connections &&
         EarlyPartStart(early + 1, setup_.connections) < total_ && setup_.prefetch->Asked(early + 1)) {
    ++early;
  }
  started_ = Clock::now();
  plan_.LayOut(early, started_);
  early_ = static_cast<uint32_t>(plan_.size() - 1);
  first->SetCancelFlag(&slotStop_[0]);
  first_ = std::move(first);

  Logger::Log(LogLevel::Debug, kCategory,
              "Fetching " + std::to_string(total_) + " bytes over " + std::to_string(setup_.connections) +
                  " connections");
  std::vector<std::thread> threads;
  auto finishConnection = [this] {
    {
      std::lock_guard lock(mutex_);
      --connectionsLeft_;
      changedFlag_ = true;
    }
    changed_.notify_all();
  };
  auto guarded = [this, finishConnection](auto body) {
    return [this, finishConnection, body] {
      try {
        body();
      } catch (const std::bad_alloc&) {
        Fail(platform::kErrorNotEnoughMemory, "Download failed: out of memory");
      } catch (...) {
        Fail(kResultTransferFailed, "Download failed: internal error");
      }
      finishConnection();
    };
  };
  for (uint32_t slot = 0; slot < setup_.connections; ++slot) {
    {
      std::lock_guard lock(mutex_);
      ++connectionsLeft_;
    }
    try {
      if (slot == 0) {
        threads.emplace_back(guarded([this] { FirstConnection(); }));
      } else {
        threads.emplace_back(guarded([this, slot] { RangeConnection(slot); }));
      }
    } catch (const std::system_error&) {
      std::lock_guard lock(mutex_);
      --connectionsLeft_;
      if (slot == 0) {
        first = std::move(first_);
        first->SetCancelFlag(setup_.cancel);
        return result;  // NotUsed: read alone
      }
      break;
    }
  }
  struct Joiner {
    std::vector<std::thread>& threads;
    RangedRun& run;
    ~Joiner() {
      run.StopAll();
      for (std::thread& thread : threads) thread.join();
    }
  } joiner{threads, *this};

  std::vector<char> block(kBlockBytes);
  uint64_t reported = record.done;
  Clock::time_point lastLogTime = Clock::now();
  uint64_t lastLogBytes = 0;
  bool digestBehind = false;
  while (true) {
    uint64_t prefix = 0;
    uint64_t written = 0;
    bool complete = false;
    {
      std::unique_lock lock(mutex_);
      // With bytes left for the digest there is no waiting, only a look at the state.
      if (!digestBehind) changed_.wait_for(lock, kWatchInterval, [this] { return changedFlag_; });
      changedFlag_ = false;
      if (setup_.cancel->load()) {
        result.outcome = RangedOutcome::Cancelled;
        break;
      }
      if (failed_) {
        result.outcome = RangedOutcome::Failed;
        result.error = error_;
        result.message = message_;
        break;
      }
      const Clock::time_point now = Clock::now();
      if (!judged_ && now - started_ >= kJudgeDeadline) {
        judged_ = true;
        changed_.notify_all();
      }
      // No part waits on one connection alone: one that brings nothing while another
      // connection is free goes back to the plan, with what it brought.
      if (phase_ == Phase::Ranged) {
        for (const uint32_t slot : plan_.ReleaseStalled(now)) {
          Logger::Log(
              LogLevel::Info, kCategory,
              "Connection " + std::to_string(slot) + " brought nothing for " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(PartPlan::kStallTime).count()) +
                  " s; its part goes to another connection");
          ReturnLocked(slot);
        }
        if (changedFlag_) changed_.notify_all();
      }
      prefix = plan_.Prefix();
      written = plan_.Written();
      if (handedBack_) {
        result.outcome = RangedOutcome::Alone;
        break;
      }
      complete = plan_.Complete();
      if (!complete && connectionsLeft_ == 0) {
        // Every connection has stopped short of the end without saying why.
        result.outcome = RangedOutcome::Failed;
        result.error = platform::kErrorConnectionError;
        result.message = "The connections ended after " + std::to_string(written) + " bytes of " + std::to_string(total_);
        break;
      }
    }
    // What arrived whole but out of order is read back; the bytes are still in the page cache.
    uint64_t hashed = 0;
    if (digest) {
      if (!DigestFromFile(prefix, block, kDigestBlocksPerLook)) {
        Fail(platform::kErrorHttpInternal, "The archive could not be read back for its digest");
      }
      std::lock_guard lock(digestMutex_);
      hashed = hashed_;
    }
    digestBehind = digest && hashed < prefix;
    if (written > reported && (written - reported >= kBlockBytes || written == total_)) {
      record.done = written;
      reported = written;
      if (onProgress) onProgress(record);
    }
    const Clock::time_point now = Clock::now();
    if (const int64_t ms = MillisecondsBetween(lastLogTime, now); ms >= kLogIntervalMs) {
      Logger::Log(LogLevel::Info, kCategory,
                  "WinHTTP InstMbps=" + FormatFloat(MegabitsPerSecond(static_cast<double>(written - lastLogBytes), ms)) +
                      ", transferred=" + std::to_string(written) + ", connections=" +
                      std::to_string(setup_.connections));
      lastLogTime = now;
      lastLogBytes = written;
    }
    if (complete && (!digest || hashed == total_)) {
      result.outcome = RangedOutcome::Complete;
      break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    result.firstByte = firstByte_;
  }
  if (result.outcome != RangedOutcome::Alone) return result;

  // Alone: only the first answer has written, up to where it stands.
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  uint64_t position = 0;
  {
    std::lock_guard lock(mutex_);
    position = plan_.part(0).filled;
  }
  if (digest && !DigestFromFile(position, block, INT_MAX)) {
    result.outcome = RangedOutcome::Failed;
    result.error = platform::kErrorHttpInternal;
    result.message = "The archive could not be read back for its digest";
    return result;
  }
  record.done = position;
  first = std::move(first_);
  first->SetCancelFlag(setup_.cancel);
  return result;
}

}  // namespace

std::optional<bool> OneConnectionSuffices(uint64_t bytes, Clock::duration elapsed, Clock::duration answerWait) {
  const Clock::duration span =
      std::clamp<Clock::duration>(answerWait / 2, std::chrono::milliseconds(10), std::chrono::milliseconds(50));
  const double needed = kOneConnectionBytesPerSecond * std::chrono::duration<double>(span).count();
  // As many bytes as that pace brings over the whole span: near, however soon they came.
  if (static_cast<double>(bytes) >= needed) return true;
  if (elapsed < span) return std::nullopt;
  return static_cast<double>(bytes) / std::chrono::duration<double>(elapsed).count() >= kOneConnectionBytesPerSecond;
}

RangedResult FetchInRanges(const RangedSetup& setup, std::unique_ptr<platform::HttpRequest>& first,
                           platform::WritableFile& file, platform::BackgroundSha256* digest, ActionResult& record,
                           const ResultSink& onProgress) {
  const uint64_t total = record.todo;
  AnswerHeaders answer = HeadersOf(*first);
  if (setup.answerWait < kRangedMinimumAnswerWait) return RangedResult{};
  if (const char* why = WhyNotSplit(answer, total, record.done, setup.connections)) {
    if (setup.connections > 1 && total >= kRangedMinimumBytes) {
      Logger::Log(LogLevel::Debug, kCategory, std::string("The file comes over one connection: ") + why);
    }
    return RangedResult{};
  }
  RangedRun run(setup, total, file, std::move(answer));
  return run.Run(first, digest, record, onProgress);
}
