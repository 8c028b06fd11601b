#include "frames/CapturedFrame.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <type_traits>

namespace tramlet {

namespace {

bool SameMinute(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min;
}

}  // namespace

void FormatReceiveTime(std::int64_t seconds, std::int64_t microseconds, char* out) {
  // localtime_r is the slow part of listing a large file; frames arrive in
  // runs within the same minute, so the local minute of the last conversion
  // is kept: the seconds [from, from + span) whose text is the cached one with
  // its seconds counted on from `firstSecond`. A minute is kept only when
  // its first and last seconds read as that minute's :00 and :59, so no
  // change of the clock's offset (summer time) lies inside it; otherwise,
  // and for a clamped time, just the one second.
  thread_local std::int64_t from = 0;
  thread_local std::uint64_t span = 0;
  thread_local int firstSecond = 0;
  thread_local char cachedPrefix[64];
  thread_local int cachedClampedMs = -1;  // the milliseconds of a clamped time
  if (seconds < from || std::uint64_t(seconds) - std::uint64_t(from) >= span) {
    std::time_t t = std::time_t(seconds);
    std::tm tm{};
    const bool converted = localtime_r(&t, &tm) != nullptr;
    const long long year = tm.tm_year + 1900LL;
    from = seconds;
    span = 1;
    if (converted && year >= 0 && year <= 9999) {
      std::snprintf(cachedPrefix, sizeof cachedPrefix, "%04d/%02d/%02d %02d:%02d:%02d", int(year),
                    (tm.tm_mon + 1) % 100, tm.tm_mday % 100, tm.tm_hour % 100, tm.tm_min % 100,
                    tm.tm_sec % 100);
      cachedClampedMs = -1;
      firstSecond = tm.tm_sec;
      std::tm first{}, last{};
      const std::time_t minute = std::time_t(seconds - tm.tm_sec);
      const std::time_t end = minute + 59;
      if (tm.tm_sec <= 59 && localtime_r(&minute, &first) && localtime_r(&end, &last) && first.tm_sec == 0 &&
          last.tm_sec == 59 && SameMinute(first, tm) && SameMinute(last, tm)) {
        from = minute;
        span = 60;
        firstSecond = 0;
      }
    } else {
      // A timestamp out of the text's four-digit years (a damaged or
      // hostile file) shows as the nearest time the text can hold.
      const bool late = converted ? year > 9999 : seconds > 0;
      std::memcpy(cachedPrefix, late ? "9999/12/31 23:59:59" : "0000/01/01 00:00:00", 20);
      cachedClampedMs = late ? 999 : 0;
      firstSecond = -1;
    }
  }
  int ms =
      cachedClampedMs >= 0 ? cachedClampedMs : int(std::clamp<std::int64_t>(microseconds / 1000, 0, 999));
  std::memcpy(out, cachedPrefix, 19);
  if (firstSecond >= 0) {
    const int second = firstSecond + int(std::uint64_t(seconds) - std::uint64_t(from));
    out[17] = char('0' + second / 10 % 10);
    out[18] = char('0' + second % 10);
  }
  out[19] = '.';
  out[20] = char('0' + ms / 100);
  out[21] = char('0' + ms / 10 % 10);
  out[22] = char('0' + ms % 10);
}

std::string ReceiveTimeText(std::int64_t seconds, std::int64_t microseconds) {
  char text[kReceiveTimeLength];
  FormatReceiveTime(seconds, microseconds, text);
  return std::string(text, kReceiveTimeLength);
}

std::string ReceiveTimeText(std::chrono::system_clock::time_point when) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  std::int64_t s = us / 1000000, rem = us % 1000000;
  if (rem < 0) {
    rem += 1000000;
    --s;
  }
  return ReceiveTimeText(s, rem);
}

ReceiveTime MakeReceiveTime(std::string_view text) {
  ReceiveTime t{};
  std::memcpy(t.data(), text.data(), std::min<std::size_t>(text.size(), kReceiveTimeSize - 1));
  return t;
}

namespace {

// An all-zero FrameSlot is a value-initialized one.
static_assert(std::is_trivially_copyable_v<FrameSlot> && std::is_trivially_destructible_v<FrameSlot>);

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kRingBytes =
    (kCaptureRingSize * sizeof(FrameSlot) + kHugePage - 1) / kHugePage * kHugePage;

// The ring's 12 MB in large pages where the system has them: the reader
// writes a new slot for every frame, and with small pages nearly every
// append would also miss the address translation cache. Anonymous memory
// comes as zero pages, taken from the system only when first written.
FrameSlot* AllocateRing() {
  const std::size_t mapped = kRingBytes + kHugePage;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // A large page needs an aligned start: the spare head and tail go back.
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = (begin + kHugePage - 1) / kHugePage * kHugePage;
  if (start > begin) ::munmap(p, start - begin);
  if (const std::size_t tail = begin + mapped - (start + kRingBytes); tail > 0)
    ::munmap(reinterpret_cast<void*>(start + kRingBytes), tail);
  ::madvise(reinterpret_cast<void*>(start), kRingBytes, MADV_HUGEPAGE);  // a hint only
  return reinterpret_cast<FrameSlot*>(start);
}

template <class T>
T* AllocateZeroed() {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  void* memory = std::calloc(kCaptureRingSize, sizeof(T));
  if (!memory) throw std::bad_alloc();
  return static_cast<T*>(memory);
}

constexpr int kPrefetchAhead = 4;

// memcpy of a frame. The compiler, knowing the length is at most 1514,
// would copy with a string instruction whose start-up costs more than the
// library's copy of a small frame; the empty asm hides the bound.
void CopyFrame(void* to, const void* from, std::size_t n) {
  asm("" : "+r"(n));
  std::memcpy(to, from, n);
}

}  // namespace

void CaptureStore::UnmapRing::operator()(FrameSlot* slots) const { ::munmap(slots, kRingBytes); }

CaptureStore::CaptureStore() : slots_(AllocateRing()), stamps_(AllocateZeroed<Stamp>()) {}

void CaptureStore::ClearTail(int i, std::size_t from) {
  FrameSlot& slot = slots_[std::size_t(i)];
  const std::size_t used = std::size_t(std::max<int>(stamps_[std::size_t(i)].used, 0));
  if (used > from) std::memset(slot.data.data() + from, 0, std::min(used, slot.data.size()) - from);
}

void CaptureStore::CompleteSlot(int i) const {
  Stamp& stamp = stamps_[std::size_t(i)];
  FrameSlot& slot = slots_[std::size_t(i)];
  slot.length = stamp.used;
  slot.time.fill('\0');
  FormatReceiveTime(stamp.seconds, stamp.microseconds, slot.time.data());
  stamp.pending = false;
}

void CaptureStore::Reset() {
  writeIndex_.store(0, std::memory_order_release);
  wrapped_.store(false, std::memory_order_release);
}

void CaptureStore::Append(std::span<const std::uint8_t> frame, std::string_view receiveTime) {
  if (frame.empty()) return;
  const std::size_t n = std::min<std::size_t>(frame.size(), kMaxFrameLength);
  int w = writeIndex_.load(std::memory_order_relaxed);
  FrameSlot& slot = slots_[std::size_t(w)];
  slot.time = MakeReceiveTime(receiveTime);
  ClearTail(w, n);
  std::memcpy(slot.data.data(), frame.data(), n);
  slot.length = std::int16_t(n);
  stamps_[std::size_t(w)].used = std::int16_t(n);
  stamps_[std::size_t(w)].pending = false;
  if (++w == kCaptureRingSize) {
    w = 0;
    wrapped_.store(true, std::memory_order_release);
  }
  writeIndex_.store(w, std::memory_order_release);
}

void CaptureStore::Append(std::span<const std::uint8_t> frame, std::int64_t seconds,
                          std::int64_t microseconds) {
  if (frame.empty()) return;
  const std::size_t n = std::min<std::size_t>(frame.size(), kMaxFrameLength);
  int w = writeIndex_.load(std::memory_order_relaxed);
  FrameSlot& slot = slots_[std::size_t(w)];
  ClearTail(w, n);
  CopyFrame(slot.data.data(), frame.data(), n);
  // The slot's length and time text are made from this when it is read.
  stamps_[std::size_t(w)] = Stamp{seconds, std::int32_t(microseconds), std::int16_t(n), true};
  if (++w == kCaptureRingSize) {
    w = 0;
    wrapped_.store(true, std::memory_order_release);
  }
  writeIndex_.store(w, std::memory_order_release);
  // The ring is larger than the processor's caches: the start of the slot a
  // few appends ahead is fetched now, while the reader takes the frames
  // before it.
  const FrameSlot& ahead = slots_[std::size_t((w + kPrefetchAhead) % kCaptureRingSize)];
  __builtin_prefetch(ahead.data.data(), 1);
  __builtin_prefetch(ahead.data.data() + 64, 1);
}

std::vector<int> CaptureStore::HeldFrames() const {
  std::vector<int> order;
  const int w = WriteIndex();
  if (!Wrapped()) {
    order.reserve(std::size_t(w));
    for (int i = 0; i < w; ++i) order.push_back(i);
  } else {
    order.reserve(kCaptureRingSize);
    for (int i = w; i < kCaptureRingSize; ++i) order.push_back(i);
    for (int i = 0; i < w; ++i) order.push_back(i);
  }
  return order;
}

void CaptureStore::LoadSlot(int i, std::span<const std::uint8_t> data, std::int16_t length,
                            std::span<const char> time) {
  FrameSlot& slot = slots_[std::size_t(i)];
  std::size_t n = std::clamp<std::size_t>(std::size_t(std::max<int>(length, 0)), 0,
                                          std::min<std::size_t>(data.size(), kFrameDataAreaSize));
  std::memcpy(slot.data.data(), data.data(), n);
  ClearTail(i, n);
  slot.length = std::int16_t(n);
  stamps_[std::size_t(i)].used = std::int16_t(n);
  stamps_[std::size_t(i)].pending = false;
  slot.time.fill('\0');
  std::memcpy(slot.time.data(), time.data(), std::min<std::size_t>(time.size(), kReceiveTimeSize));
  slot.time.back() = '\0';
}

int FrameTable::Add(std::span<const std::uint8_t> frame) {
  const std::size_t n = std::min<std::size_t>(frame.size(), kMaxFrameLength);
  Row row;
  row.block.assign(std::max<std::size_t>(4 * n, 1), 0);
  std::copy_n(frame.data(), n, row.block.data());
  row.length = std::int16_t(n);
  rows_.push_back(std::move(row));
  return int(rows_.size()) - 1;
}

}  // namespace tramlet
