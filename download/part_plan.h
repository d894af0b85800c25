// The plan of a download in parts: which bytes of the file each connection reads, what has
// arrived, and the rules by which parts are laid out, claimed, taken over and handed back.
// It has no sockets, threads or locks of its own and reads no clock: every call that needs the
// time is given it, so the rules can be played through with a made-up clock. The ranged
// download holds its lock around every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/block_size.h"

// Bytes a connection reads and writes at a time.
inline constexpr uint64_t kPartBlockBytes = kDataBlockBytes;
// Smaller files gain too little from more connections to be worth the extra requests.
inline constexpr uint64_t kRangedMinimumBytes = uint64_t{16} << 20;

// The size of the next part when unclaimed bytes are left and inFlight bytes of parts already
// taken are still to come: an even share of all that is left, so the connections finish
// together with one request each where they can (every request costs a round trip with the
// connection idle), between 4 and 64 MiB, and the whole rest once a part would leave less
// than 4 MiB.
uint64_t NextPartBytes(uint64_t unclaimed, uint64_t inFlight, uint32_t connections);

// Where the part of connection slot starts when it is asked for before the first answer, so
// before the size is known: parts sized for a file of 64 MiB (16 MiB each for 4 connections,
// between 4 and 16 MiB), which makes one request each at that size; a larger file's further
// parts are the usual ones, and a smaller one's parts past its end are left unused.
uint64_t EarlyPartStart(uint32_t slot, uint32_t connections);

// Where a free connection starts on the back of a part that still lacks [from, end), read by
// its owner at ownerRate bytes a second, when the free one would read at freeRate after waiting
// latency for its answer: the split lets both end together. end when the owner alone would not
// end later than the free one could bring the back (at least one block of it), whatever the
// part's size. Rates of 0 stand for "not known yet": the two are taken as equal.
uint64_t TakeOverStart(uint64_t from, uint64_t end, double ownerRate, double freeRate,
                       std::chrono::steady_clock::duration latency);

class PartPlan {
 public:
  using Clock = std::chrono::steady_clock;

  // A part without progress for this long while a connection is free goes back to the plan.
  static constexpr auto kStallTime = std::chrono::seconds(3);
  // How long a part's pace is measured before it is trusted for a take-over.
  static constexpr auto kPaceWindow = std::chrono::milliseconds(100);

  struct Part {
    uint64_t start = 0;
    uint64_t end = 0;                // one past the last byte; moves down when another connection takes the back
    uint64_t filled = 0;             // bytes written from start on, without a gap
    uint64_t reserved = 0;           // one past the bytes the owner is reading now: the back may not start before
    std::optional<uint32_t> owner;   // the connection reading it; none: it waits for one
    bool answered = false;           // the owner's answer is coming (its headers are in)
    bool pausing = false;            // the owner waits out a retry pause
    Clock::time_point progressAt{};  // when it was claimed, answered or last brought bytes
    Clock::time_point answeredAt{};  // and what it had then: its pace
    uint64_t filledAtAnswer = 0;
    uint64_t Position() const { return start + filled; }
    uint64_t Left() const { return end - start - filled; }
    bool Done() const { return start + filled == end; }
  };

  PartPlan(uint64_t total, uint32_t connections);

  // Part 0 for the whole-file answer (connection 0) and, for connections 1 to early, the
  // parts they asked for before the first answer, as far as each lies in the file.
  void LayOut(uint32_t early, Clock::time_point now);
  // The part connection slot reads next: one handed back, else the next unclaimed bytes,
  // else (when takeOver) the back of the part that would end latest, when it can be brought
  // sooner. None: nothing to take now.
  std::optional<size_t> Claim(uint32_t slot, bool takeOver, Clock::time_point now);
  // The whole-file answer at the end of its part, while no part has come right: part 0 runs on
  // over the part that follows it when nothing of that has come (its owner, returned, has lost
  // it), else over unclaimed bytes. False when there is nothing to run on over.
  bool ExtendFirst(std::optional<uint32_t>& dropped);
  // How many bytes from position the owner slot of part index may read now (at most one block;
  // 0: the part is done, or no longer slot's).
  uint64_t Reserve(size_t index, uint32_t slot, uint64_t position);
  // slot's answer for part index came right after latency; false when the part is no longer slot's.
  bool Answered(size_t index, uint32_t slot, Clock::duration latency, Clock::time_point now);
  // slot wrote bytes at the part's position; false (and nothing counted) when it is no longer slot's.
  bool Wrote(size_t index, uint32_t slot, uint64_t bytes, Clock::time_point now);
  // slot waits out a retry pause for part index (or has ended it): no stall is counted meanwhile.
  void Pausing(size_t index, uint32_t slot, bool pausing, Clock::time_point now);
  // slot gives part index up; what arrived of it stays, the rest waits for a connection.
  void Release(size_t index, uint32_t slot);
  // Whether slot has nothing to read and waits for a part to be handed back.
  void SetIdle(uint32_t slot, bool idle);
  // Hands back every part whose owner has brought nothing for kStallTime while another
  // connection is idle; the owners returned must stop reading.
  std::vector<uint32_t> ReleaseStalled(Clock::time_point now);

  // Bytes from the start of the file on that have arrived whole.
  uint64_t Prefix() const;
  uint64_t Written() const { return written_; }
  uint64_t Total() const { return total_; }
  bool Complete() const { return written_ == total_ && unclaimed_ == total_; }
  const Part& part(size_t index) const { return parts_[index]; }
  size_t size() const { return parts_.size(); }

 private:
  std::optional<size_t> NewPart(uint32_t slot, uint64_t end, Clock::time_point now);
  double Pace(const Part& part, Clock::time_point now) const;

  const uint64_t total_;
  const uint32_t connections_;
  std::vector<Part> parts_;       // parts taken from the back of others are not in file order
  uint64_t unclaimed_ = 0;        // start of the bytes no connection has taken yet
  uint64_t written_ = 0;          // bytes of every part together
  std::vector<bool> idle_;        // per connection slot
  std::vector<double> slotRate_;  // per slot: the pace of its last part, bytes a second (0: none yet)
  Clock::duration latency_{};     // the longest wait yet from a part's request to its answer
};
