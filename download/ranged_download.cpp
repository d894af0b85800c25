#include "download/ranged_download.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/block_size.h"
#include "base/result_codes.h"
#include "base/text.h"
#include "diagnostics/logger.h"
#include "platform/background_sha256.h"
#include "download/part_prefetch.h"
#include "download/retry_schedule.h"
#include "download/throughput.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCategory[] = "Engine.Download";
constexpr size_t kBlockBytes = kDataBlockBytes;
constexpr uint64_t kMinPartBytes = uint64_t{4} << 20;
constexpr uint64_t kMaxPartBytes = uint64_t{64} << 20;
// The file size the parts asked for before the first answer are cut for.
constexpr uint64_t kEarlyLayoutBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxEarlyPartBytes = uint64_t{16} << 20;
// A part's back is worth another request only when it takes longer than asking for it does.
constexpr uint64_t kMinStealBytes = uint64_t{4} << 20;
// How long the first answer waits at the end of its part for a part to come right before it
// goes on alone.
constexpr auto kProbeWait = std::chrono::seconds(10);
constexpr auto kWatchInterval = std::chrono::milliseconds(50);
// Digest input taken per look of the worker, so a cancel is seen between them.
constexpr int kDigestBlocksPerLook = 16;
constexpr int64_t kLogIntervalMs = 2000;
constexpr uint32_t kErrorFileChanged = kResultFileChanged;  // as the background transfer reports it
constexpr uint32_t kErrorInstallFailure = kResultTransferFailed;

bool ParseNumber(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct Part {
  uint64_t start = 0;
  uint64_t end = 0;       // one past the last byte; moves down when another connection takes the back
  uint64_t filled = 0;    // bytes written from start on, without a gap
  uint64_t reserved = 0;  // one past the bytes the owner is reading now: the back may not start before
  // Since when the owner's current answer has been coming, and what the part had then: its pace.
  Clock::time_point began{};
  uint64_t filledAtBegin = 0;
  uint64_t Left() const { return end - start - filled; }
  bool Done() const { return start + filled == end; }
};

enum class Phase { Probing, Ranged, Alone };

// The shared state of one ranged download: the parts handed out so far, in file order, and
// how the server has answered.
class RangedRun {
 public:
  RangedRun(const RangedSetup& setup, uint64_t total, platform::WritableFile& file)
      : setup_(setup), total_(total), file_(file) {}

  RangedResult Run(std::unique_ptr<platform::HttpRequest>& first, platform::BackgroundSha256* digest, ActionResult& record,
                   const ResultSink& onProgress);

 private:
  void FirstConnection();
  void RangeConnection(size_t slot, platform::HttpConnection* connection);
  // Fetches part index over connection until it is done; false when the connection must stop.
  // early, when given, is the part's request already sent (and its answer's headers in).
  bool FetchPart(size_t index, platform::HttpConnection& connection, EarlyPart* early = nullptr);
  // Lays out the first part and those asked for early that lie in the file.
  void LayOutParts();
  // A range answer that does not fit: before any part came right the first answer goes on
  // alone, afterwards the download fails.
  void RefusePartAnswer(uint32_t error, const std::string& message);
  void Fail(uint32_t error, const std::string& message);
  void NoteFirstByte();
  bool ClaimPart(size_t& index);
  // How many bytes from position the owner of part index may read now (0: the part is done).
  size_t Reserve(size_t index, uint64_t position);
  // One write at a time: writers of the same file queue on the kernel's lock by spinning, which
  // costs more CPU than the writes; here they sleep. No position: at the file's own position.
  uint32_t WriteFile(std::optional<uint64_t> position, const char* data, size_t size);
  // An answer for part index came right, latency after its request was sent.
  void Answered(size_t index, Clock::duration latency);
  void Wrote(size_t index, uint64_t bytes);
  // Hands the block just written at position to the digest when it extends what the digest
  // has; the worker reads back from the file whatever is not handed over this way.
  void OfferToDigest(uint64_t position, std::vector<char>& block, size_t size);
  // Reads back from the file what has arrived whole but was not handed over; false on failure.
  bool DigestFromFile(uint64_t prefix, std::vector<char>& block, int maxBlocks);
  uint64_t PrefixLocked() const;
  bool Stopping() const { return stopRanges_.load(); }
  // Ends every range request, those asked for early included.
  void StopRangeRequests();
  void StopAll();

  const RangedSetup& setup_;
  const uint64_t total_;
  platform::WritableFile& file_;
  std::optional<std::string> etag_;
  std::optional<std::string> lastModified_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool changedFlag_ = false;
  std::deque<Part> parts_;
  // The part of each connection slot asked for before the first answer, when it is in the file.
  std::vector<std::optional<size_t>> earlyParts_;
  uint64_t unclaimed_ = 0;  // start of the bytes no connection has taken yet
  uint64_t written_ = 0;    // bytes of every part together
  Phase phase_ = Phase::Probing;
  bool failed_ = false;
  uint32_t error_ = 0;
  std::string message_;
  size_t connectionsLeft_ = 0;
  bool handedBack_ = false;  // the first answer goes on alone and is back with the worker
  std::optional<Clock::time_point> firstByte_;
  Clock::duration latency_{};  // the longest wait yet from a part's request to its answer

  platform::BackgroundSha256* digest_ = nullptr;
  std::mutex writeMutex_;
  std::mutex digestMutex_;
  uint64_t hashed_ = 0;  // under digestMutex_: bytes handed to the digest, from the start on

  std::unique_ptr<platform::HttpRequest> first_;
  // abort_ stops the first answer (cancel, failure); stopRanges_ every range request as well
  // (also when the first answer goes on alone).
  std::atomic<bool> abort_{false};
  std::atomic<bool> stopRanges_{false};
};

void RangedRun::StopRangeRequests() {
  stopRanges_.store(true);
  if (setup_.prefetch) setup_.prefetch->Stop();
}

void RangedRun::StopAll() {
  {
    // Under the lock, so a connection about to wait for the state cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    abort_.store(true);
    StopRangeRequests();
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
  changed_.notify_all();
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
  // Another connection's refusal (or the probe's time-out) already left the first answer
  // alone: this one just stops.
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

bool RangedRun::ClaimPart(size_t& index) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Alone || failed_) return false;
  if (unclaimed_ < total_) {
    uint64_t inFlight = 0;
    for (const Part& part : parts_) inFlight += part.Left();
    const uint64_t size = NextPartBytes(total_ - unclaimed_, inFlight, setup_.connections);
    parts_.push_back(Part{unclaimed_, unclaimed_ + size, 0, unclaimed_});
    unclaimed_ += size;
    index = parts_.size() - 1;
    return true;
  }
  // Nothing left to hand out: take the back half of the part with most to go, so a slow
  // connection does not hold up the end.
  if (phase_ != Phase::Ranged) return false;
  // Only a part whose answer is coming: one still waiting for it may be as near its bytes as a
  // new request would be.
  Part* victim = nullptr;
  for (Part& part : parts_) {
    if (part.began != Clock::time_point{} && (!victim || part.Left() > victim->Left())) victim = &part;
  }
  if (!victim) return false;
  // What the owner reads while the new request waits for its answer stays with the owner.
  uint64_t lag = 0;
  const Clock::time_point now = Clock::now();
  if (const auto pace = now - victim->began; pace > Clock::duration::zero()) {
    const double perSecond = static_cast<double>(victim->filled - victim->filledAtBegin) /
                             std::chrono::duration<double>(pace).count();
    lag = static_cast<uint64_t>(perSecond * std::chrono::duration<double>(latency_).count());
  }
  const uint64_t split = BackHalfStart(victim->start + victim->filled, victim->reserved, victim->end, lag);
  if (split == victim->end) return false;
  const uint64_t end = victim->end;
  victim->end = split;
  parts_.push_back(Part{split, end, 0, split});
  index = parts_.size() - 1;
  return true;
}

size_t RangedRun::Reserve(size_t index, uint64_t position) {
  std::lock_guard lock(mutex_);
  Part& part = parts_[index];
  const uint64_t want = position < part.end ? std::min<uint64_t>(kBlockBytes, part.end - position) : 0;
  part.reserved = position + want;
  return static_cast<size_t>(want);
}

uint32_t RangedRun::WriteFile(std::optional<uint64_t> position, const char* data, size_t size) {
  std::lock_guard lock(writeMutex_);
  return position ? file_.WriteAt(*position, data, size) : file_.Write(data, size);
}

void RangedRun::Answered(size_t index, Clock::duration latency) {
  std::lock_guard lock(mutex_);
  parts_[index].began = Clock::now();
  parts_[index].filledAtBegin = parts_[index].filled;
  latency_ = std::max(latency_, latency);
}

void RangedRun::Wrote(size_t index, uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    parts_[index].filled += bytes;
    written_ += bytes;
    changedFlag_ = true;
  }
  changed_.notify_all();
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
    if (const uint32_t error = file_.ReadAt(hashed_, block.data(), want, n); error != 0 || n == 0) return false;
    digest_->Submit(block, n);
    hashed_ += n;
  }
  return true;
}

uint64_t RangedRun::PrefixLocked() const {
  // Parts taken from the back of others are not in file order.
  std::vector<const Part*> ordered;
  ordered.reserve(parts_.size());
  for (const Part& part : parts_) ordered.push_back(&part);
  std::sort(ordered.begin(), ordered.end(), [](const Part* a, const Part* b) { return a->start < b->start; });
  uint64_t prefix = 0;
  for (const Part* part : ordered) {
    prefix = part->start + part->filled;
    if (!part->Done()) break;
  }
  return prefix;
}

// The first answer carries the whole file; it fills the first part and then either stops
// (parts come right: it takes parts of its own) or goes on alone.
void RangedRun::FirstConnection() {
  std::vector<char> block(kBlockBytes);
  uint64_t position = 0;
  // A broken answer stops here too: with parts coming right, its rest becomes a part of its own.
  while (true) {
    if (abort_.load()) return;
    const size_t want = Reserve(0, position);
    if (want == 0) break;
    size_t n = 0;
    if (first_->ReadBlock(block.data(), want, n) != 0 || n == 0) break;
    NoteFirstByte();
    if (const uint32_t error = WriteFile(std::nullopt, block.data(), n); error != 0) {
      Fail(error, "Failed to write the archive to " + setup_.destinationPath + " (error " + std::to_string(error) + ")");
      return;
    }
    OfferToDigest(position, block, n);
    position += n;
    Wrote(0, n);
  }

  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kProbeWait, [this] { return phase_ != Phase::Probing || failed_ || abort_.load(); });
    if (failed_ || abort_.load()) return;
    if (phase_ == Phase::Probing) {
      phase_ = Phase::Alone;
      Logger::Log(LogLevel::Info, kCategory, "No part of the file came in time; the download goes on over one connection");
    }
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
  RangeConnection(0, setup_.connection);
}

void RangedRun::RangeConnection(size_t slot, platform::HttpConnection* connection) {
  std::unique_ptr<platform::HttpConnection> own;
  // A part asked for before the first answer goes on over the connection that asked for it;
  // one whose attempt failed is asked again afresh.
  const std::optional<size_t> earlyIndex = slot < earlyParts_.size() ? earlyParts_[slot] : std::nullopt;
  EarlyPart early;
  if (earlyIndex && setup_.prefetch->Take(static_cast<uint32_t>(slot), early)) {
    if (early.error == 0) own = std::move(early.connection);
    connection = own.get();
  }
  if (!connection) {
    uint32_t error = 0;
    own = setup_.session->Connect(setup_.host, setup_.port, error);
    if (!own) {
      RefusePartAnswer(error != 0 ? error : platform::kErrorHttpInternal,
                       "Connection " + std::to_string(slot) + " could not be opened (error " + std::to_string(error) + ")");
      return;
    }
    connection = own.get();
  }
  // The first connection goes on with the rest of its own part first.
  size_t index = 0;
  if (slot == 0) {
    bool rest = false;
    {
      std::lock_guard lock(mutex_);
      rest = !parts_[0].Done();
    }
    if (rest && !FetchPart(0, *connection)) return;
  }
  if (earlyIndex && !FetchPart(*earlyIndex, *connection, early.error == 0 && early.request ? &early : nullptr)) return;
  while (!Stopping() && ClaimPart(index)) {
    if (!FetchPart(index, *connection)) return;
  }
}

bool RangedRun::FetchPart(size_t index, platform::HttpConnection& connection, EarlyPart* early) {
  std::vector<char> block(kBlockBytes);
  uint64_t position = 0;
  uint64_t end = 0;
  // The part's end moves down when another connection takes its back half.
  auto look = [&] {
    std::lock_guard lock(mutex_);
    position = parts_[index].start + parts_[index].filled;
    end = parts_[index].end;
  };
  look();
  int attempt = 0;
  for (; position < end; look()) {
    if (Stopping()) return false;
    const std::string range = std::to_string(position) + "-" + std::to_string(end - 1);
    uint32_t error = 0;
    std::unique_ptr<platform::HttpRequest> request;
    Clock::duration latency{};
    if (early) {
      request = std::move(early->request);
      request->SetCancelFlag(&stopRanges_);
      latency = early->latency;
      early = nullptr;
    } else {
      request = connection.OpenRequest("GET", setup_.pathAndQuery, setup_.https, error);
      if (!request) {
        Fail(error != 0 ? error : platform::kErrorHttpInternal, "A request for bytes " + range + " could not be made");
        return false;
      }
      request->SetTimeouts(setup_.timeouts);
      request->SetCancelFlag(&stopRanges_);
      error = request->AddHeaders(setup_.headers + "Range: bytes=" + range + "\r\n");
      const Clock::time_point sent = Clock::now();
      if (error == 0) error = request->Send();
      if (error == 0) error = request->ReceiveResponse();
      latency = Clock::now() - sent;
    }

    uint64_t got = 0;
    if (error == 0) {
      // The answer must be exactly the part asked for (or its front, from servers that cap
      // parts) of the same file.
      const uint32_t status = request->StatusCode();
      const auto contentRange = request->ResponseHeader("Content-Range");
      ContentRange parsed;
      const bool parsedOk = contentRange && ParseContentRange(*contentRange, parsed);
      const auto length = request->ContentLength();
      const auto etag = request->ResponseHeader("ETag");
      const auto lastModified = request->ResponseHeader("Last-Modified");
      if (status != 206) {
        const uint32_t code = status >= 300 ? status : platform::kErrorInvalidServerResponse;
        RefusePartAnswer(code, "The server answered the request for bytes " + range + " with HTTP status " +
                                   std::to_string(status));
        return false;
      }
      if (!parsedOk || parsed.first != position || parsed.last >= end || parsed.total != total_ ||
          (length && *length != parsed.last - parsed.first + 1)) {
        RefusePartAnswer(platform::kErrorInvalidServerResponse,
                         "The server answered the request for bytes " + range + " with the part \"" +
                             contentRange.value_or("") + "\"");
        return false;
      }
      if ((etag && etag_ && *etag != *etag_) || (lastModified && lastModified_ && *lastModified != *lastModified_)) {
        RefusePartAnswer(kErrorFileChanged, "The file on the server changed during the download.");
        return false;
      }
      {
        std::lock_guard lock(mutex_);
        if (phase_ == Phase::Alone) return false;
        if (phase_ == Phase::Probing) {
          phase_ = Phase::Ranged;
          changedFlag_ = true;
        }
      }
      changed_.notify_all();

      Answered(index, latency);
      const uint64_t last = parsed.last;
      bool shortened = false;
      while (position <= last) {
        if (Stopping()) return false;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(Reserve(index, position), last + 1 - position));
        if (want == 0) {
          // Another connection has the rest of this answer.
          shortened = true;
          break;
        }
        size_t n = 0;
        error = request->ReadBlock(block.data(), want, n);
        if (error == 0 && n == 0) error = platform::kErrorConnectionError;
        if (error != 0) break;
        NoteFirstByte();
        if (const uint32_t writeError = WriteFile(position, block.data(), n); writeError != 0) {
          Fail(writeError,
               "Failed to write the archive to " + setup_.destinationPath + " (error " + std::to_string(writeError) + ")");
          return false;
        }
        OfferToDigest(position, block, n);
        position += n;
        got += n;
        Wrote(index, n);
      }
      if (shortened) return true;
      if (error == 0) {
        // Reading on to the end of the body leaves the connection for the next part.
        size_t rest = 0;
        request->QueryDataAvailable(rest);
        continue;
      }
    }

    if (Stopping()) return false;
    // A failure that moved the part on starts the count afresh.
    if (got > 0) attempt = 0;
    if (attempt >= kHttpRetryLimit || !IsRetryableHttpError(error)) {
      Fail(error, "The request for bytes " + range + " failed with error " + std::to_string(error));
      return false;
    }
    const uint32_t pauseMs = HttpRetryPauseMs(attempt);
    Logger::Log(LogLevel::Debug, kCategory,
                "Bytes " + range + " failed with " + std::to_string(error) + ", retrying in " + std::to_string(pauseMs) +
                    " ms");
    request.reset();
    setup_.sleep(pauseMs, stopRanges_);
    ++attempt;
  }
  return true;
}

void RangedRun::LayOutParts() {
  // The parts asked for early are used from the second connection on, as far as each one in
  // turn was asked for and lies in the file.
  earlyParts_.assign(setup_.connections, std::nullopt);
  uint32_t early = 0;
  while (setup_.prefetch && early + 1 < setup_.connections &&
         EarlyPartStart(early + 1, setup_.connections) < total_ && setup_.prefetch->Asked(early + 1)) {
    ++early;
  }
  const uint64_t firstPart = early > 0 ? EarlyPartStart(1, setup_.connections) : NextPartBytes(total_, 0, setup_.connections);
  parts_.push_back(Part{0, firstPart, 0, 0, Clock::now(), 0});
  unclaimed_ = firstPart;
  for (uint32_t slot = 1; slot <= early; ++slot) {
    const uint64_t end = std::min(EarlyPartStart(slot + 1, setup_.connections), total_);
    parts_.push_back(Part{unclaimed_, end, 0, unclaimed_});
    earlyParts_[slot] = parts_.size() - 1;
    unclaimed_ = end;
  }
}

RangedResult RangedRun::Run(std::unique_ptr<platform::HttpRequest>& first, platform::BackgroundSha256* digest,
                            ActionResult& record, const ResultSink& onProgress) {
  RangedResult result;
  etag_ = first->ResponseHeader("ETag");
  lastModified_ = first->ResponseHeader("Last-Modified");
  digest_ = digest;
  LayOutParts();
  first->SetCancelFlag(&abort_);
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
        Fail(kErrorInstallFailure, "Download failed: internal error");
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
        threads.emplace_back(guarded([this, slot] { RangeConnection(slot, nullptr); }));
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
      prefix = PrefixLocked();
      written = written_;
      if (handedBack_) {
        result.outcome = RangedOutcome::Alone;
        break;
      }
      complete = prefix == total_ && unclaimed_ == total_;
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
    position = parts_[0].filled;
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

bool ParseContentRange(std::string_view value, ContentRange& range) {
  value = Trim(value);
  if (value.size() < 6 || !EqualsIgnoreAsciiCase(value.substr(0, 5), "bytes") ||
      (value[5] != ' ' && value[5] != '\t')) {
    return false;
  }
  value = Trim(value.substr(6));
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return false;
  return ParseNumber(value.substr(0, dash), range.first) &&
         ParseNumber(value.substr(dash + 1, slash - dash - 1), range.last) &&
         ParseNumber(value.substr(slash + 1), range.total) && range.first <= range.last && range.last < range.total;
}

bool AcceptsByteRanges(std::string_view value) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    if (EqualsIgnoreAsciiCase(Trim(value.substr(0, comma)), "bytes")) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

uint64_t NextPartBytes(uint64_t unclaimed, uint64_t inFlight, uint32_t connections) {
  const uint64_t share = (unclaimed + inFlight) / std::max<uint32_t>(connections, 1);
  const uint64_t size = std::clamp(share, kMinPartBytes, kMaxPartBytes);
  return unclaimed - std::min(size, unclaimed) < kMinPartBytes ? unclaimed : size;
}

uint64_t EarlyPartStart(uint32_t slot, uint32_t connections) {
  const uint64_t size = std::clamp<uint64_t>(kEarlyLayoutBytes / std::max<uint32_t>(connections, 1), kMinPartBytes,
                                             kMaxEarlyPartBytes);
  return size * slot;
}

uint64_t BackHalfStart(uint64_t position, uint64_t reserved, uint64_t end, uint64_t lag) {
  const uint64_t from = std::max(position, reserved);
  const uint64_t left = end - std::min(end, from);
  if (left <= lag) return end;
  // Both finish together: the owner reads lag bytes more while the new request waits.
  const uint64_t take = (left - lag) / 2;
  if (take < kMinStealBytes) return end;
  // Block-aligned, so both halves read in whole blocks.
  const uint64_t split = (end - take + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
  return split >= end ? end : std::max(split, from);
}

RangedResult FetchInRanges(const RangedSetup& setup, std::unique_ptr<platform::HttpRequest>& first,
                           platform::WritableFile& file, platform::BackgroundSha256* digest, ActionResult& record,
                           const ResultSink& onProgress) {
  const uint64_t total = record.todo;
  const auto acceptRanges = first->ResponseHeader("Accept-Ranges");
  if (setup.connections < 2 || first->StatusCode() != 200 || total < kRangedMinimumBytes || !acceptRanges ||
      !AcceptsByteRanges(*acceptRanges) || record.done != 0 || setup.answerWait < kRangedMinimumAnswerWait) {
    return RangedResult{};
  }
  RangedRun run(setup, total, file);
  return run.Run(first, digest, record, onProgress);
}
