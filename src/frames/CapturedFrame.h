// One captured frame and the capture store: the ring of 2048 slots that the
// reader thread fills and Stop and Display (or Open) turns into list rows.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/FrameBytes.h"

namespace tramlet {

inline constexpr int kMaxFrameLength = 1514;         // significant bytes of a frame
inline constexpr int kFrameDataAreaSize = 4 * 1514;  // 6056: stored area, part of the file format
inline constexpr int kReceiveTimeSize = 25;          // "YYYY/MM/DD HH:MM:SS.mmm" + NUL padding
inline constexpr int kReceiveTimeLength = 23;
inline constexpr int kCaptureRingSize = 2048;

using ReceiveTime = std::array<char, kReceiveTimeSize>;

// The receive-time text of a moment, local time, "YYYY/MM/DD HH:MM:SS.mmm".
std::string ReceiveTimeText(std::chrono::system_clock::time_point when);
// Same, from seconds and microseconds since the epoch (a pcap timestamp).
std::string ReceiveTimeText(std::int64_t seconds, std::int64_t microseconds);
// Writes the 23 characters of that text to `out` (no NUL is added). A moment
// outside the four-digit years is clamped: "9999/12/31 23:59:59.999" after,
// "0000/01/01 00:00:00.000" before.
void FormatReceiveTime(std::int64_t seconds, std::int64_t microseconds, char* out);
ReceiveTime MakeReceiveTime(std::string_view text);  // cut to 24 characters, NUL padded
inline std::string_view ReceiveTimeView(const ReceiveTime& t) {
  std::size_t n = 0;
  while (n < t.size() && t[n] != '\0') ++n;
  return {t.data(), n};
}

// One slot of the store (or one row of a window's tables, see FrameTable).
struct FrameSlot {
  std::array<std::uint8_t, kFrameDataAreaSize> data{};
  std::int16_t length = 0;
  ReceiveTime time{};

  FrameBytes bytes() const { return FrameBytes(data, length); }
};

// The ring of 2048 slots, allocated once and never resized, so the reader
// thread never allocates. Only the reader thread writes during a capture; the
// user interface reads the write index for the frame count meanwhile.
class CaptureStore {
 public:
  CaptureStore();

  // A capture starts: bookkeeping back to 0, slot contents left as they are.
  void Reset();

  // Appends one accepted frame (1..1514 bytes; longer input is cut to 1514,
  // empty input is ignored). The slot's first 1514 bytes past the frame are
  // zeroed, as is the whole time text.
  void Append(std::span<const std::uint8_t> frame, std::string_view receiveTime);
  void Append(std::span<const std::uint8_t> frame) {
    Append(frame, ReceiveTimeText(std::chrono::system_clock::now()));
  }
  // The reader's append: the receive time is kept as the moment (seconds and
  // microseconds since the epoch) and its text is made when the slot is
  // first read, so a busy capture spends nothing per frame on it. The slot
  // reads the same as after the text form.
  void Append(std::span<const std::uint8_t> frame, std::int64_t seconds, std::int64_t microseconds);

  // The slots holding frames, oldest first.
  std::vector<int> HeldFrames() const;

  // Puts a frame read from a file into slot i without touching the
  // bookkeeping. Bytes past the new length are zeroed (a short frame must not
  // show an earlier, longer frame's bytes to the decoders).
  void LoadSlot(int i, std::span<const std::uint8_t> data, std::int16_t length, std::span<const char> time);

  // Slot i, its receive-time text (and length) made first if the append
  // left them to be made. Read slots only while no reader appends (the
  // ring's rule: after the reader has ended or the store is closed to it).
  const FrameSlot& Slot(int i) const {
    if (stamps_[std::size_t(i)].pending) CompleteSlot(i);
    return slots_[std::size_t(i)];
  }

  int WriteIndex() const { return writeIndex_.load(std::memory_order_acquire); }
  bool Wrapped() const { return wrapped_.load(std::memory_order_acquire); }
  // Frames held: the write index until the ring wraps, then 2048.
  int HeldCount() const { return Wrapped() ? kCaptureRingSize : WriteIndex(); }

 private:
  template <class T>
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  struct UnmapRing {
    void operator()(FrameSlot* slots) const;
  };
  // Beside each slot, in a small table of its own (so an append touches the
  // slot's memory only where the frame's bytes go): how far the slot's bytes
  // may be non-zero, and the reader's receive time and length while the
  // slot's own time text and length are not made yet.
  struct Stamp {
    std::int64_t seconds;
    std::int32_t microseconds;
    // The bytes past this are zero (the slots start zeroed, and every append
    // or load keeps them so): a short frame after a long one clears only
    // what the long one left.
    std::int16_t used;
    bool pending;  // the slot's time text and length are still to be made
  };
  void CompleteSlot(int i) const;
  // Zeroes the slot's bytes from `from` up to those its earlier content used.
  void ClearTail(int i, std::size_t from);
  // 12 MB taken from the system as zero pages (in large pages where it has
  // them): a slot's memory is touched first when a frame is put into it, so a
  // program that never fills the ring (tramlet-cli listing a file) neither
  // pays for clearing it nor holds it.
  std::unique_ptr<FrameSlot[], UnmapRing> slots_;
  std::unique_ptr<Stamp[], Free<Stamp>> stamps_;
  std::atomic<int> writeIndex_{0};
  std::atomic<bool> wrapped_{false};
};

// A capture window's frame tables: one block of 4 x length bytes per row (the
// frame's bytes first, zeros after), its length, indexed by frame index
// ("No." - 1). Independent of the ring and of every other window.
class FrameTable {
 public:
  void Reserve(int n) { rows_.reserve(std::size_t(n)); }
  // Adds a frame; returns its frame index.
  int Add(std::span<const std::uint8_t> frame);
  int size() const { return int(rows_.size()); }
  bool empty() const { return rows_.empty(); }
  void clear() { rows_.clear(); }

  std::int16_t Length(int i) const { return rows_[std::size_t(i)].length; }
  std::span<std::uint8_t> Data(int i) { return rows_[std::size_t(i)].block; }
  std::span<const std::uint8_t> Data(int i) const { return rows_[std::size_t(i)].block; }
  FrameBytes Bytes(int i) const { return FrameBytes(Data(i), Length(i)); }

 private:
  struct Row {
    std::vector<std::uint8_t> block;
    std::int16_t length = 0;
  };
  std::vector<Row> rows_;
};

}  // namespace tramlet
