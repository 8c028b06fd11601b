/*
 * Carries frames from the capture reader to the user interface and builds their rows there. Offer
 * numbers every frame and keeps the first and previous receive times, even for a frame that finds
 * the queue full. It copies the frame into the slot at head and publishes it with a release store
 * for Drain to read. On the interface side, Add copies each taken frame into one reused FrameSlot
 * and builds its row with the builder's own fragment and time state. It then derives Rel. Time and
 * Delta Time from the times the queue carried.
 */
#include "capture/LiveTail.h"

#include <algorithm>
#include <cstring>

#include "frames/TimeColumns.h"

namespace tramlet {
namespace {

void TimeText(const TailMoment& m, char (&out)[kReceiveTimeLength]) {
  FormatReceiveTime(m.seconds, m.microseconds, out);
}

}  // namespace

// ---- the queue ----------------------------------------------------------------

LiveTailQueue::LiveTailQueue() : slots_(std::make_unique<TailFrame[]>(kSlots)) {}

void LiveTailQueue::Reset() {
  head_.store(0, std::memory_order_relaxed);
  tail_.store(0, std::memory_order_relaxed);
  notShown_.store(0, std::memory_order_relaxed);
  number_ = 0;
  first_ = {};
  previous_ = {};
}

bool LiveTailQueue::Offer(std::span<const std::uint8_t> frame, std::int64_t seconds,
                          std::int64_t microseconds) {
  const TailMoment now{seconds, microseconds};
  ++number_;
  if (number_ == 1) first_ = previous_ = now;
  // The predecessor's time is taken before previous_ moves on, and both happen before the full
  // check. A dropped frame still becomes the next shown frame's predecessor.
  const TailMoment before = previous_;
  previous_ = now;
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  // head - tail is the count of unread slots; unsigned arithmetic keeps it right across wrap. The
  // acquire load pairs with Drain's release store, so a slot is never overwritten while the
  // consumer still reads it.
  if (head - tail_.load(std::memory_order_acquire) >= std::uint64_t(kSlots)) {
    notShown_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  TailFrame& slot = slots_[head % kSlots];
  // Frames longer than kMaxFrameLength are cut to it.
  const std::size_t n = std::min<std::size_t>(frame.size(), kMaxFrameLength);
  std::memcpy(slot.data.data(), frame.data(), n);
  slot.length = std::int16_t(n);
  slot.number = number_;
  slot.received = now;
  slot.first = first_;
  slot.previous = before;
  // The release store makes the slot's contents visible to Drain's acquire load of head_.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

// ---- the rows -----------------------------------------------------------------

LiveTailRows::LiveTailRows(const ProtocolTree& definitions) : builder_(tree_) {
  // The builder works over tree_, so the copy and the resets come before any row is built.
  CopyProtocolTree(definitions, tree_);
  builder_.ResetFragments();
  builder_.ResetTimes();
}

void LiveTailRows::DropOldest(int n) {
  for (; n > 0 && !rows_.empty(); --n) rows_.pop_front();
}

void LiveTailRows::Add(const TailFrame& frame) {
  ++taken_;
  // A negative length reads as 0 and so adds no row; taken_ is still counted.
  const int n = std::clamp<int>(frame.length, 0, kMaxFrameLength);
  if (n == 0) return;  // the store keeps no empty frame either
  // The frame as its ring slot holds it: its bytes, then zeros.
  std::memcpy(slot_.data.data(), frame.data.data(), std::size_t(n));
  // Only the bytes left from a longer previous frame are zeroed. For example, after a 60-byte
  // frame, a 40-byte one zeroes bytes 40..59.
  if (slotLength_ > n) std::memset(slot_.data.data() + n, 0, std::size_t(slotLength_ - n));
  slotLength_ = n;
  slot_.length = std::int16_t(n);

  char received[kReceiveTimeLength];
  TimeText(frame.received, received);
  const std::string_view receivedText(received, sizeof received);
  Row& out = rows_.emplace_back();
  // The row index is the frame number less one, capped so that it fits an int: frame 1 gives 0.
  const int rowIndex = int(std::min<long long>(frame.number - 1, 0x7FFFFFFE));
  builder_.BuildFrameRow(slot_.bytes(), receivedText, rowIndex, out.row, facts_);

  // The time columns from the first frame and the one before this, whether
  // or not those were shown.
  TimeColumns times;
  std::string ignored1, ignored2;
  // A fresh TimeColumns is fed frame 1's time and then the predecessor's, so the third call
  // measures this frame against them. Frame 1 itself is fed only its own time.
  if (frame.number > 1) {
    char first[kReceiveTimeLength], previous[kReceiveTimeLength];
    TimeText(frame.first, first);
    TimeText(frame.previous, previous);
    times.Next(std::string_view(first, sizeof first), ignored1, ignored2);
    times.Next(std::string_view(previous, sizeof previous), ignored1, ignored2);
  }
  times.Next(receivedText, out.row.relTime, out.row.deltaTime);

  // The block is four times the frame length, with the frame first and zeros after it: 60 bytes
  // give 240.
  out.block.assign(std::size_t(4) * std::size_t(n), 0);
  std::memcpy(out.block.data(), frame.data.data(), std::size_t(n));
}

}  // namespace tramlet
