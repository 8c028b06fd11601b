// The live tail: the newest frames of a running capture, shown while it
// runs. The reader hands each frame it keeps to a fixed queue without ever
// waiting (a frame that finds the queue full is not shown, it is still
// stored); the user interface takes them out and builds their rows with a
// row builder of its own, over its own copy of the protocol definitions, so
// that the rows Stop and Display builds afterwards come out as they would
// without the tail.
//
// What a tail row shows is what Stop and Display shows for the same frame,
// with these exceptions: "No." is the frame's number since Start (Stop and
// Display numbers from the oldest frame the ring still holds, so the two
// differ once the ring has wrapped, and so do the "Continue for No. = "
// texts of fragments), and a row whose frames before it were not shown may
// miss a fragment train or a TFTP transfer those frames began. Rel. Time and
// Delta Time are right for every row: the queue carries the time of the
// first frame and of each frame's predecessor.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "decode/FrameRow.h"
#include "decode/summary/RowBuilder.h"
#include "files/ProtocolTree.h"
#include "frames/CapturedFrame.h"

namespace tramlet {

// A moment as the reader stamps it: seconds and microseconds since the epoch.
struct TailMoment {
  std::int64_t seconds = 0;
  std::int64_t microseconds = 0;
};

// One frame on its way from the reader to the windows.
struct TailFrame {
  long long number = 0;  // 1 for the first frame kept since Start
  std::int16_t length = 0;
  TailMoment received;
  TailMoment first;     // of frame 1
  TailMoment previous;  // of frame number - 1 (frame 1: its own)
  std::array<std::uint8_t, kMaxFrameLength> data;
};

// One producer (the reader thread), one consumer (the user interface).
class LiveTailQueue {
 public:
  static constexpr int kSlots = 1024;

  LiveTailQueue();

  // A capture starts: empty, numbering from 1. Only while no reader offers.
  void Reset();

  // The reader: one kept frame, in the order kept. Never waits; false when
  // the queue is full (the frame is counted but not shown).
  bool Offer(std::span<const std::uint8_t> frame, std::int64_t seconds, std::int64_t microseconds);

  // The user interface: hands the waiting frames to fn, oldest first, and
  // frees their slots; returns how many.
  template <class Fn>
  int Drain(Fn&& fn) {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    for (std::uint64_t k = tail; k != head; ++k) fn(static_cast<const TailFrame&>(slots_[k % kSlots]));
    tail_.store(head, std::memory_order_release);
    return int(head - tail);
  }

  // Frames the queue had no room for since the last Reset.
  long long NotShown() const { return notShown_.load(std::memory_order_relaxed); }

 private:
  std::unique_ptr<TailFrame[]> slots_;
  std::atomic<std::uint64_t> head_{0};  // written by the producer
  std::atomic<std::uint64_t> tail_{0};  // written by the consumer
  std::atomic<long long> notShown_{0};
  // The producer's own.
  long long number_ = 0;
  TailMoment first_;
  TailMoment previous_;
};

// The rows of the tail: the newest frames taken from the queue, at most
// kRows, each with its bytes for the decode of a selected row.
class LiveTailRows {
 public:
  static constexpr int kRows = kCaptureRingSize;

  struct Row {
    FrameRow row;
    std::vector<std::uint8_t> block;  // 4 x length bytes, the frame's first
  };

  // Rows are built over a copy of `definitions` taken now (the ports and
  // TFTP entry in force at Start), with fragment tracking from zero.
  explicit LiveTailRows(const ProtocolTree& definitions);

  // Builds the row of one frame taken from the queue, after the others.
  void Add(const TailFrame& frame);
  // Rows past kRows, and their removal from the front (a view is told of the
  // rows added, then of those removed).
  int Excess() const { return std::max(0, size() - kRows); }
  void DropOldest(int n);

  int size() const { return int(rows_.size()); }
  Row& at(int i) { return rows_[std::size_t(i)]; }
  const Row& at(int i) const { return rows_[std::size_t(i)]; }
  // Frames taken from the queue so far.
  long long Taken() const { return taken_; }

 private:
  ProtocolTree tree_;
  RowBuilder builder_;
  std::deque<Row> rows_;
  FrameSlot slot_;  // the frame as the ring would hold it (zeros after it)
  int slotLength_ = 0;
  RowFacts facts_;
  long long taken_ = 0;
};

}  // namespace tramlet
