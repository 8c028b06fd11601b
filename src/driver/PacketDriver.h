// The packet driver access layer: the only code that talks to the packet
// driver's devices (driver/platform/).
//
// It enumerates the adapters through the control device "\\.\Tramlet", opens
// and closes an adapter device, keeps sixteen asynchronous reads outstanding on
// it, hands the reader thread one accepted frame at a time, or the frames
// already received in one batch (applying the capture conditions on the
// way), writes frames for the packet generator, and
// sets or queries adapter properties with requests that carry the NDIS object
// identifiers the driver understands.
//
// Calling order for a capture: PacketOpenDevice, PacketSetReceiveMode,
// PacketQueryLinkInfo; then in the reader thread PacketAllocateSendPacket
// (receiving), PacketSetConditions, repeated PacketReadFrame (or
// PacketReadFrames), and at the end
// PacketCloseDevice and PacketReleaseSendPacket. For sending: PacketOpenDevice,
// then in the send thread PacketAllocateSendPacket (sending), per frame
// PacketSetConditions (count -1) and PacketWriteFrame (synchronous), at the end
// PacketCloseDevice and PacketReleaseSendPacket.
//
// The driver must be loaded first (StartDriverService or LoadPacketDriver in
// DriverService.h); otherwise enumeration reports that it is not loaded.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/platform/DriverInterface.h"

namespace tramlet {

namespace platform {
class Device;
class Event;
struct Overlapped;
}  // namespace platform

// ---- Driver interface -------------------------------------------------------
// (device names, request codes, object identifiers and receive modes:
// driver/platform/DriverInterface.h)

inline constexpr int kPacketReadSlots = 16;      // reads kept outstanding
inline constexpr int kPacketReadWaitMs = 1000;   // longest wait of one PacketReadFrame
inline constexpr int kPacketBatchFrames = 256;   // most frames one PacketReadFrames hands over
inline constexpr int kMaxFilterConditions = 10;  // conditions the table holds

// ---- Capture conditions -----------------------------------------------------

// Condition kinds; the number is also how many bytes the items compare,
// except kConditionEtherType, which compares 2.
inline constexpr std::int16_t kConditionMac = 6;
inline constexpr std::int16_t kConditionIp = 4;
inline constexpr std::int16_t kConditionIpv6 = 16;  // an IP row that names an IPv6 address
inline constexpr std::int16_t kConditionPort = 2;
inline constexpr std::int16_t kConditionIpProtocol = 1;
inline constexpr std::int16_t kConditionEtherType = -2;

// Directions.
inline constexpr std::int16_t kDirectionBoth = 1;      // "<-->"
inline constexpr std::int16_t kDirectionForward = 2;   // " -->": from item 1 to item 2
inline constexpr std::int16_t kDirectionBackward = 3;  // " <--": from item 2 to item 1

// One item of a condition: a value in network byte order (MAC bytes as on the
// wire, IPv4 as four octets, IPv6 as sixteen, a port high byte first, a
// protocol number, an EtherType), or "don't care". A don't-care item is marked by its flag and
// also carries 'I' as its first byte, the mark the filter files use; the flag
// decides, so a value whose first byte happens to be 0x49 (an address
// 73.x.x.x, protocol 73, a port 0x49xx) is compared like any other value.
struct ConditionItem {
  std::array<std::uint8_t, 16> bytes{};
  bool dontCare = false;

  static ConditionItem DontCare() {
    ConditionItem item;
    item.bytes[0] = 'I';
    item.dontCare = true;
    return item;
  }
  // The first min(16, value.size()) bytes of value.
  static ConditionItem Of(std::span<const std::uint8_t> value);
  static ConditionItem Of(std::initializer_list<std::uint8_t> value) {
    return Of(std::span<const std::uint8_t>(value.begin(), value.size()));
  }
  bool operator==(const ConditionItem&) const = default;
};

// One capture condition: item 1 is compared with the frame's source field,
// item 2 with its destination field.
struct FilterCondition {
  std::int16_t kind = kConditionMac;
  std::int16_t direction = kDirectionBoth;
  ConditionItem item1;
  ConditionItem item2;
  bool operator==(const FilterCondition&) const = default;
};

// Bytes an item of this kind compares: 6, 4, 16, 2, 1, and 2 for kind -2;
// 0 for a kind the acceptance test does not know (such a condition is neither
// an address nor a payload condition and is never met).
int ConditionByteCount(std::int16_t kind);
bool IsAddressCondition(std::int16_t kind);  // kinds 6, 4 and 16
bool IsPayloadCondition(std::int16_t kind);  // kinds 2, 1 and -2

// The acceptance test: whether a frame (destination MAC address first) passes
// the conditions. An empty table accepts every frame. The fields are read
// where the frame has them (common/LayerOffsets.h), behind 802.1Q / 802.1ad
// tags and a PPPoE session header:
//   MAC (6)        the Ethernet source and destination addresses;
//   IPv4 (4)       the IPv4 header's addresses, IPv4 frames only;
//   IPv6 (16)      the IPv6 header's addresses, IPv6 frames only;
//   port (2)       the first four bytes of a TCP or UDP header, after the real
//                  IPv4 header (its options) or the IPv6 extension headers;
//                  not met by other protocols or by fragments after the first;
//   protocol (1)   the IPv4 protocol or the IPv6 upper-layer header, IP only;
//   EtherType (-2) the type after the tags.
// A field that lies past the frame's end equals no value (a don't-care item
// still matches, once the frame is of the kind the condition needs).
bool PacketAcceptFrame(std::span<const std::uint8_t> frame, std::span<const FilterCondition> conditions);

// ---- Property requests ------------------------------------------------------

// The buffer of a property request, as the driver reads and writes it:
// 32-bit object identifier, 32-bit data length, then the data; in all
// data length + 11 bytes. Request and reply use the same buffer.
class OidRequest {
 public:
  static constexpr std::size_t kHeaderBytes = 8;
  static constexpr std::size_t kExtraBytes = 11;  // header + the layout's 3 spare bytes

  OidRequest(std::uint32_t oid, std::uint32_t dataLength);
  static OidRequest WithValue(std::uint32_t oid, std::uint32_t value);  // length 4

  std::uint32_t oid() const;
  std::uint32_t length() const;
  std::span<std::uint8_t> data();
  std::span<const std::uint8_t> data() const;
  std::uint32_t Value32() const;  // the first 4 data bytes, host order (0 if shorter)
  std::span<std::uint8_t> buffer() { return bytes_; }
  std::span<const std::uint8_t> buffer() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// ---- Adapters and I/O -------------------------------------------------------

// The adapters the driver reports, in its order, at most 10.
struct AdapterList {
  int count = 0;
  std::array<std::string, kPacketMaxAdapters> descriptions;  // leading blanks removed
  std::array<std::string, kPacketMaxAdapters> deviceNames;   // leading blanks removed
};

// Parses an enumerate reply (byte 0 the count N, then N entries: description,
// then the device name from the first '\' to the next '}' inclusive; zero
// bytes skipped). Takes at most 10 entries; stops early at the end of the
// reply. Exposed for tests.
AdapterList ParseEnumReply(std::span<const std::uint8_t> reply);

// Enumerates the adapters. On failure shows its message ("Driver is not
// loaded. Try reloading the app.", "Enum ioctl failed", or the no-adapter
// message) and returns false.
bool PacketEnumAdapters(AdapterList& adapters);

class PacketIoBlock;
struct PacketCounters;

// One open adapter device with its sixteen read slots. Owned by whoever opened
// it; destroying it closes it like PacketCloseDevice.
class PacketAdapter {
 public:
  ~PacketAdapter();
  PacketAdapter(const PacketAdapter&) = delete;
  PacketAdapter& operator=(const PacketAdapter&) = delete;

  // "\\.\" followed by the device name from its 13th character on.
  const std::string& symbolicName() const { return symbolicName_; }

 private:
  struct ReadSlot;
  PacketAdapter();
  // The slot of the oldest outstanding read, -1 when none is outstanding.
  int OldestRead() const;
  bool ReadDone(int slot) const;
  // Waits up to the adapter's read wait (1000 ms unless set) for the oldest
  // outstanding read; its slot, or -1 (time-out, or no read outstanding).
  int WaitForOldestRead();
  // Takes the completed read of a slot: its frame (a view of the slot's
  // buffer, valid until the slot is restarted), or none when it failed.
  std::optional<std::span<const std::uint8_t>> TakeRead(int slot);
  // Restarts the reads of the slots taken by a batch, in that order.
  void RestartReads(std::span<const int> taken);
  friend std::uint64_t PacketFramesTaken(const PacketAdapter&);
  friend std::int64_t PacketFrameArrival(const PacketAdapter&);
  void CountRejected() {
    rejected_.store(rejected_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  friend std::unique_ptr<PacketAdapter> PacketOpenDevice(std::string_view);
  friend int PacketPostRead(PacketAdapter&, int, std::uint32_t, std::uint32_t, bool);
  friend bool PacketReadFrame(PacketAdapter&, PacketIoBlock&, bool, std::uint32_t&);
  friend bool PacketReadFrames(PacketAdapter&, PacketIoBlock&,
                               const std::function<bool(std::span<const std::uint8_t>)>&, std::uint32_t&);
  friend bool PacketWriteFrame(PacketAdapter&, PacketIoBlock&, bool);
  friend bool PacketOidRequest(PacketAdapter&, bool, OidRequest&);
  friend std::unique_ptr<PacketIoBlock> PacketAllocateSendPacket(PacketAdapter&, bool);
  friend void PacketSetConditions(PacketIoBlock&, std::span<std::uint8_t>, int,
                                  std::span<const FilterCondition>);
  friend void PacketSetReadWait(PacketAdapter&, int);
  friend void PacketInterruptRead(PacketAdapter&);
  friend bool PacketQueryCounters(PacketAdapter&, PacketCounters&);

  std::string symbolicName_;
  int readWaitMs_ = kPacketReadWaitMs;
  std::unique_ptr<platform::Device> device_;
  std::unique_ptr<std::array<ReadSlot, kPacketReadSlots>> slots_;
  std::uint64_t postSequence_ = 0;
  // Per slot: when its outstanding read was started (a count of the reads
  // started), 0 when none is. Apart from the slots' buffers, so finding the
  // oldest read looks at one small table.
  std::array<std::uint64_t, kPacketReadSlots> started_{};
  void MarkStarted(int slot) { started_[std::size_t(slot)] = ++postSequence_; }
  // Frames the conditions turned away; written by the reading thread only.
  std::atomic<std::uint64_t> rejected_{0};
  std::uint64_t taken_ = 0;     // frames the reads delivered; the reading thread's own
  std::int64_t arrivedUs_ = 0;  // when the frame taken last arrived; the reading thread's own
  // Ends a read that has no slot to wait for (see PacketInterruptRead).
  std::mutex idleMutex_;
  std::condition_variable idleWake_;
  bool idleInterrupted_ = false;
};

// The block a receive or a send works through.
class PacketIoBlock {
 public:
  ~PacketIoBlock();
  PacketIoBlock(const PacketIoBlock&) = delete;
  PacketIoBlock& operator=(const PacketIoBlock&) = delete;

  std::span<std::uint8_t> buffer() const { return buffer_; }
  int conditionCount() const { return conditionCount_; }
  std::span<const FilterCondition> conditions() const {
    return std::span(conditions_).first(conditionCount_ > 0 ? std::size_t(conditionCount_) : 0);
  }

 private:
  PacketIoBlock();
  friend std::unique_ptr<PacketIoBlock> PacketAllocateSendPacket(PacketAdapter&, bool);
  friend void PacketSetConditions(PacketIoBlock&, std::span<std::uint8_t>, int,
                                  std::span<const FilterCondition>);
  friend bool PacketReadFrame(PacketAdapter&, PacketIoBlock&, bool, std::uint32_t&);
  friend bool PacketReadFrames(PacketAdapter&, PacketIoBlock&,
                               const std::function<bool(std::span<const std::uint8_t>)>&, std::uint32_t&);
  friend bool PacketWriteFrame(PacketAdapter&, PacketIoBlock&, bool);

  std::unique_ptr<platform::Overlapped> overlapped_;
  std::unique_ptr<platform::Event> event_;  // send blocks only
  std::span<std::uint8_t> buffer_;          // the caller's frame buffer and its length
  PacketAdapter* adapter_ = nullptr;        // where the kernel filter goes
  int conditionCount_ = 0;
  std::array<FilterCondition, kMaxFilterConditions> conditions_{};
};

// Opens an adapter by the device name the enumeration gave; none on failure
// (no driver, no such adapter, no permission to capture).
std::unique_ptr<PacketAdapter> PacketOpenDevice(std::string_view deviceName);

// Cancels the outstanding reads, closes the read events and the device and
// releases the adapter. Accepts none.
void PacketCloseDevice(std::unique_ptr<PacketAdapter> adapter);

// send = false: a receive block; starts the 16 reads on the adapter.
// send = true: a send block with its own event. None on failure, with the
// message of the failure shown.
std::unique_ptr<PacketIoBlock> PacketAllocateSendPacket(PacketAdapter& adapter, bool send);
void PacketReleaseSendPacket(std::unique_ptr<PacketIoBlock> block);

// Stores the buffer (its size is the buffer length: 1514 for receiving, the
// frame length for sending) and the first count conditions (count <= 0: none;
// more than 10: the first 10). With conditions on a receive block it also
// installs their compiled form on the adapter; a refusal there changes
// nothing, because PacketReadFrame tests every frame itself. The environment
// variable TRAMLET_KERNEL_FILTER=0 keeps them out of the adapter (for
// measuring what the kernel filter saves).
void PacketSetConditions(PacketIoBlock& block, std::span<std::uint8_t> buffer, int count,
                         std::span<const FilterCondition> conditions);

// Starts (or, with reuse, restarts) the read of one slot: 1 started, -1 failed.
int PacketPostRead(PacketAdapter& adapter, int slot, std::uint32_t offset, std::uint32_t length, bool reuse);

// Sets how long one read waits at most when no frame arrives (1000 ms when
// never set; at least 1 ms, at most 1000 ms). Only the reading thread sets
// it. A stop or a pause need not wait for it: PacketInterruptRead ends the
// wait at once.
void PacketSetReadWait(PacketAdapter& adapter, int milliseconds);

// Ends the wait of a PacketReadFrame or PacketReadFrames on another thread
// at once: it returns as on a time-out (true, no frame), and the reads stay
// outstanding. Given while no read waits, it ends the next one's wait at
// once; a spare interrupt may end a later wait early, which a reader takes
// as any time-out. Called from any thread while the adapter is open (the
// capture's Stop and Pause).
void PacketInterruptRead(PacketAdapter& adapter);

// Frames the reads of this adapter have delivered so far, accepted or not
// (a read that ended without a frame counts nothing). For the reading thread.
std::uint64_t PacketFramesTaken(const PacketAdapter& adapter);

// When the frame last taken by a read (the one PacketReadFrame copied, or the
// one PacketReadFrames hands to its taker) arrived on the link: microseconds
// since the epoch, as the link stamped it on arrival. A capture's receive
// times come from this, so frames that wait in the driver's buffers keep the
// time they came. For the reading thread.
std::int64_t PacketFrameArrival(const PacketAdapter& adapter);

// The frame counters of an open adapter since it was opened.
struct PacketCounters {
  std::uint64_t received = 0;             // frames the adapter handed to the capture
  std::uint64_t droppedByConditions = 0;  // received, then refused by the receive mode or conditions
  std::uint64_t droppedByKernel = 0;      // lost because the capture's kernel buffer was full
  std::uint64_t droppedByInterface = 0;   // lost by the interface before the kernel saw them
};
// "received" is what the system counts after its kernel filter (the receive
// mode and the compiled conditions run there), the frames it then lost
// included; a link without such counts gives the frames the device took from
// it. The frames not lost are read, refused, or still waiting to be read.
// False when the driver does not answer. Safe from any thread while the
// adapter is open and another one reads.
bool PacketQueryCounters(PacketAdapter& adapter, PacketCounters& counters);

// Waits up to 1000 ms for the oldest outstanding read (frames keep the order
// in which they arrived). Returns true with byteCount 0 on time-out or when
// the frame failed the conditions; true with the frame copied into the
// block's buffer and its length in byteCount; false when the read itself
// failed. The wait flag is not used. The reads complete on the calling
// thread: while it waits, it takes every frame the adapter already holds
// into the sixteen slots, and the calls that follow find them there.
bool PacketReadFrame(PacketAdapter& adapter, PacketIoBlock& block, bool wait, std::uint32_t& byteCount);

// The batch form of PacketReadFrame, for a reader that stores frames as fast
// as they come: waits like PacketReadFrame for the oldest outstanding read,
// then hands `take` every accepted frame of the reads already completed, in
// arrival order (at most sixteen), without copying them into the block's
// buffer: the view is valid during the call only. The slots taken are
// restarted together when the batch ends (their reads could complete only
// in the next call's wait anyway). `take` returns false to end the batch
// after its frame; the frames after it stay in the adapter.
// While no read holds a frame, the adapter hands the frames it holds
// straight to `take` instead (at most kPacketBatchFrames), each as if it had
// completed the oldest read, been taken and the read restarted at once: the
// same frames in the same order, without the copy into a read's buffer and
// the read's completion and restart for each.
// frames gets the count of frames handed over (0 on time-out, or when all
// failed the conditions). False when a read failed; the frames before it
// were handed over.
using FrameTaker = std::function<bool(std::span<const std::uint8_t> frame)>;
bool PacketReadFrames(PacketAdapter& adapter, PacketIoBlock& block, const FrameTaker& take,
                      std::uint32_t& frames);

// Sends the block's buffer as one frame.
bool PacketWriteFrame(PacketAdapter& adapter, PacketIoBlock& block, bool synchronous);

bool PacketOidRequest(PacketAdapter& adapter, bool set, OidRequest& request);
bool PacketSetReceiveMode(PacketAdapter& adapter, std::uint32_t mode);

// The media in use and the link speed in bit/s. The speed is 64-bit: a
// 10 Gbit/s link does not fit 32 bits in bit/s.
struct LinkInfo {
  std::uint32_t media = 0;
  std::uint64_t linkSpeed = 0;
};
// Returns the result of the link-speed request.
bool PacketQueryLinkInfo(PacketAdapter& adapter, LinkInfo& info);

}  // namespace tramlet
