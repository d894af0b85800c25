#include "download/part_plan.h"

#include <algorithm>

namespace {

constexpr uint64_t kMinPartBytes = uint64_t{4} << 20;
constexpr uint64_t kMaxPartBytes = uint64_t{64} << 20;
// The file size the parts asked for before the first answer are cut for.
constexpr uint64_t kEarlyLayoutBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxEarlyPartBytes = uint64_t{16} << 20;
// Without the rates to weigh it by, a part's back is worth another request only when it is
// this large; with them, when it saves more time than asking for it costs.
constexpr uint64_t kBlindTakeOverBytes = uint64_t{4} << 20;
// Fewer bytes than this are not worth moving to another connection: the owner is about to
// end, and the blocks a reader has reserved would leave the free one too little anyway.
constexpr uint64_t kMinTakeOverBytes = 4 * kPartBlockBytes;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

uint64_t NextPartBytes(uint64_t unclaimed, uint64_t inFlight, uint32_t connections) {
  const uint64_t share = (unclaimed + inFlight) / std::max<uint32_t>(connections, 1);
  const uint64_t size = std::clamp(share, kMinPartBytes, kMaxPartBytes);
  return unclaimed - std::min(size, unclaimed) < kMinPartBytes ? unclaimed : size;
}

uint64_t EarlyPartStart(uint32_t slot, uint32_t connections) {
  const uint64_t size =
      std::clamp<uint64_t>(kEarlyLayoutBytes / std::max<uint32_t>(connections, 1), kMinPartBytes, kMaxEarlyPartBytes);
  return size * slot;
}

uint64_t TakeOverStart(uint64_t from, uint64_t end, double ownerRate, double freeRate,
                       std::chrono::steady_clock::duration latency) {
  if (from >= end) return end;
  const double left = static_cast<double>(end - from);
  if (ownerRate <= 0) ownerRate = freeRate;
  if (freeRate <= 0) freeRate = ownerRate;
  uint64_t take = 0;
  if (ownerRate <= 0) {
    // No pace known at all: the back half, of a part large enough that it surely pays.
    take = (end - from) / 2;
    if (take < kBlindTakeOverBytes) return end;
  } else {
    // The owner reads lag bytes more while the free one's request waits; then both read on
    // until they end together: (left - lag - take) / ownerRate = take / freeRate.
    const double lag = ownerRate * Seconds(latency);
    if (left <= lag) return end;
    take = static_cast<uint64_t>((left - lag) / (1 + ownerRate / freeRate));
    // What it saves is the time the owner would have spent on the back; worth a round trip.
    if (take < kMinTakeOverBytes || static_cast<double>(take) / ownerRate < Seconds(latency)) return end;
  }
  // Block-aligned, so both halves read in whole blocks.
  const uint64_t split = (end - take + kPartBlockBytes - 1) / kPartBlockBytes * kPartBlockBytes;
  return split >= end ? end : std::max(split, from);
}

PartPlan::PartPlan(uint64_t total, uint32_t connections)
    : total_(total),
      connections_(std::max<uint32_t>(connections, 1)),
      idle_(connections_, false),
      slotRate_(connections_, 0.0) {}

void PartPlan::LayOut(uint32_t early, Clock::time_point now) {
  const uint64_t firstEnd =
      std::min(total_, early > 0 ? EarlyPartStart(1, connections_) : NextPartBytes(total_, 0, connections_));
  Part first;
  first.end = firstEnd;
  first.owner = 0;
  first.answered = true;
  first.progressAt = first.answeredAt = now;
  parts_.push_back(first);
  unclaimed_ = firstEnd;
  for (uint32_t slot = 1; slot <= early && slot < connections_ && unclaimed_ < total_; ++slot) {
    NewPart(slot, std::min(EarlyPartStart(slot + 1, connections_), total_), now);
  }
}

std::optional<size_t> PartPlan::NewPart(uint32_t slot, uint64_t end, Clock::time_point now) {
  Part part;
  part.start = part.reserved = unclaimed_;
  part.end = end;
  part.owner = slot;
  part.progressAt = now;
  parts_.push_back(part);
  unclaimed_ = end;
  return parts_.size() - 1;
}

double PartPlan::Pace(const Part& part, Clock::time_point now) const {
  if (!part.answered || now - part.answeredAt < kPaceWindow) return 0;
  return static_cast<double>(part.filled - part.filledAtAnswer) / Seconds(now - part.answeredAt);
}

std::optional<size_t> PartPlan::Claim(uint32_t slot, bool takeOver, Clock::time_point now) {
  // A part handed back comes first: nobody reads it now. The front of the file first.
  std::optional<size_t> waiting;
  for (size_t i = 0; i < parts_.size(); ++i) {
    const Part& part = parts_[i];
    if (!part.owner && !part.Done() && (!waiting || part.start < parts_[*waiting].start)) waiting = i;
  }
  if (waiting) {
    Part& part = parts_[*waiting];
    part.owner = slot;
    part.answered = false;
    part.pausing = false;
    part.reserved = part.Position();
    part.progressAt = now;
    return waiting;
  }
  if (unclaimed_ < total_) {
    uint64_t inFlight = 0;
    for (const Part& part : parts_) inFlight += part.Left();
    return NewPart(slot, unclaimed_ + NextPartBytes(total_ - unclaimed_, inFlight, connections_), now);
  }
  if (!takeOver) return std::nullopt;

  // Nothing left to hand out: the back of the part that would end last, so a slow connection
  // does not hold up the end. Only a part whose answer is coming: one still waiting for it may
  // be as near its bytes as a new request would be.
  double freeRate = slotRate_[slot];
  if (freeRate <= 0) {
    for (const Part& part : parts_) freeRate = std::max(freeRate, Pace(part, now));
  }
  Part* victim = nullptr;
  double latest = 0;
  for (Part& part : parts_) {
    if (!part.owner || *part.owner == slot || !part.answered || part.pausing || part.Done()) continue;
    const double pace = Pace(part, now) > 0 ? Pace(part, now) : freeRate;
    // Without any pace known, the part with most to go ends last.
    const double ends = pace > 0 ? static_cast<double>(part.Left()) / pace : static_cast<double>(part.Left());
    if (!victim || ends > latest) {
      victim = &part;
      latest = ends;
    }
  }
  if (!victim) return std::nullopt;
  const uint64_t from = std::max(victim->Position(), victim->reserved);
  const uint64_t split = TakeOverStart(from, victim->end, Pace(*victim, now), freeRate, latency_);
  if (split >= victim->end) return std::nullopt;
  const uint64_t end = victim->end;
  victim->end = split;
  Part back;
  back.start = back.reserved = split;
  back.end = end;
  back.owner = slot;
  back.progressAt = now;
  parts_.push_back(back);
  return parts_.size() - 1;
}

bool PartPlan::ExtendFirst(std::optional<uint32_t>& dropped) {
  dropped.reset();
  Part& first = parts_[0];
  if (!first.Done()) return false;
  for (Part& next : parts_) {
    if (&next == &first || next.start != first.end || next.Done()) continue;
    if (next.filled != 0) return false;
    // Nothing of it has come: its answer, should it still come, is dropped.
    dropped = next.owner;
    first.end = next.end;
    next.end = next.start;
    next.owner.reset();
    next.answered = false;
    return true;
  }
  if (unclaimed_ >= total_ || first.end != unclaimed_) return false;
  uint64_t inFlight = 0;
  for (const Part& part : parts_) inFlight += part.Left();
  unclaimed_ += NextPartBytes(total_ - unclaimed_, inFlight, connections_);
  first.end = unclaimed_;
  return true;
}

uint64_t PartPlan::Reserve(size_t index, uint32_t slot, uint64_t position) {
  Part& part = parts_[index];
  if (part.owner != slot) return 0;
  const uint64_t want = position < part.end ? std::min<uint64_t>(kPartBlockBytes, part.end - position) : 0;
  part.reserved = position + want;
  return want;
}

bool PartPlan::Answered(size_t index, uint32_t slot, Clock::duration latency, Clock::time_point now) {
  Part& part = parts_[index];
  if (part.owner != slot) return false;
  part.answered = true;
  part.pausing = false;
  part.answeredAt = part.progressAt = now;
  part.filledAtAnswer = part.filled;
  latency_ = std::max(latency_, latency);
  return true;
}

bool PartPlan::Wrote(size_t index, uint32_t slot, uint64_t bytes, Clock::time_point now) {
  Part& part = parts_[index];
  if (part.owner != slot) return false;
  bytes = std::min(bytes, part.Left());
  part.filled += bytes;
  written_ += bytes;
  part.progressAt = now;
  if (part.Done()) {
    if (const double pace = Pace(part, now); pace > 0) slotRate_[slot] = pace;
  }
  return true;
}

void PartPlan::Pausing(size_t index, uint32_t slot, bool pausing, Clock::time_point now) {
  Part& part = parts_[index];
  if (part.owner != slot) return;
  part.pausing = pausing;
  part.answered = false;
  part.progressAt = now;
}

void PartPlan::Release(size_t index, uint32_t slot) {
  Part& part = parts_[index];
  if (part.owner != slot) return;
  part.owner.reset();
  part.answered = false;
  part.pausing = false;
  part.reserved = part.Position();
}

void PartPlan::SetIdle(uint32_t slot, bool idle) {
  if (slot < idle_.size()) idle_[slot] = idle;
}

std::vector<uint32_t> PartPlan::ReleaseStalled(Clock::time_point now) {
  std::vector<uint32_t> returned;
  if (std::find(idle_.begin(), idle_.end(), true) == idle_.end()) return returned;
  for (Part& part : parts_) {
    if (!part.owner || part.pausing || part.Done() || now - part.progressAt < kStallTime) continue;
    returned.push_back(*part.owner);
    part.owner.reset();
    part.answered = false;
    part.reserved = part.Position();
  }
  return returned;
}

uint64_t PartPlan::Prefix() const {
  std::vector<const Part*> ordered;
  ordered.reserve(parts_.size());
  for (const Part& part : parts_) ordered.push_back(&part);
  std::sort(ordered.begin(), ordered.end(), [](const Part* a, const Part* b) { return a->start < b->start; });
  uint64_t prefix = 0;
  for (const Part* part : ordered) {
    if (part->start > prefix) break;
    prefix = std::max(prefix, part->Position());
    if (!part->Done()) break;
  }
  return prefix;
}
