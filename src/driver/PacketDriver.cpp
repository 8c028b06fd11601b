/*
 * Drives the packet driver's devices through platform::Device. Enumeration sends one request to
 * the control device and parses its reply into an AdapterList. An open adapter keeps up to sixteen
 * reads outstanding in ReadSlots; each read start is stamped in started_ with a rising sequence,
 * so OldestRead names the slot whose frame comes next. PacketReadFrame and PacketReadFrames wait
 * on that slot, take its frame with TakeRead, test it with PacketAcceptFrame and restart the read,
 * while PacketReadFrames first tries the device's direct delivery through DirectTake. Property
 * requests travel as OidRequest buffers through IoControl, and writes use a send block's own
 * event.
 */
#include "driver/PacketDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

#include "driver/ConditionFilter.h"
#include "driver/DriverMessages.h"
#include "driver/platform/Device.h"

namespace tramlet {

using platform::Device;
using platform::Event;
using platform::Overlapped;

// One outstanding read. The slots sit in a heap array owned by the adapter, so a buffer's address
// stays fixed while the device writes into it.
struct PacketAdapter::ReadSlot {
  std::array<std::uint8_t, kPacketFrameMax> buffer{};
  Overlapped overlapped;
  std::unique_ptr<Event> event;
};

namespace {

// A slot gets at most 5 start attempts, with a 20 ms pause after each of the first four, so at
// most 80 ms of sleep, and only while Transient accepts the error.
constexpr int kPostReadAttempts = 5;
constexpr auto kPostReadRetryDelay = std::chrono::milliseconds(20);

// TRAMLET_KERNEL_FILTER=0 keeps the conditions out of the adapter, so that
// the benchmark can measure what the kernel filter saves.
bool KernelFilterWanted() {
  // Only the exact value "0" turns the kernel filter off; an unset variable, or values such as
  // "00" or " 0", keep it on.
  const char* v = std::getenv("TRAMLET_KERNEL_FILTER");
  return !(v && std::string_view(v) == "0");
}

// The start errors PacketPostRead retries; any other error ends its attempts at once.
bool Transient(std::uint32_t error) {
  return error == platform::kErrorNotEnoughMemory || error == platform::kErrorInvalidUserBuffer ||
         error == platform::kErrorNotEnoughQuota;
}

// Only spaces are removed; tabs and other characters stay.
std::string_view TrimLeadingBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

// ---- OidRequest ---------------------------------------------------------------

OidRequest::OidRequest(std::uint32_t oid, std::uint32_t dataLength)
    : bytes_(std::size_t(dataLength) + kExtraBytes, 0) {
  // The header is in host byte order: bytes 0-3 hold the identifier, bytes 4-7 the data length.
  // The data and the three spare bytes start zeroed, so OidRequest(oid, 4) is 15 zero-filled bytes
  // after its header.
  std::memcpy(bytes_.data(), &oid, 4);
  std::memcpy(bytes_.data() + 4, &dataLength, 4);
}

OidRequest OidRequest::WithValue(std::uint32_t oid, std::uint32_t value) {
  OidRequest r(oid, 4);
  // The value fills data bytes 8-11.
  std::memcpy(r.bytes_.data() + kHeaderBytes, &value, 4);
  return r;
}

std::uint32_t OidRequest::oid() const {
  std::uint32_t v;
  std::memcpy(&v, bytes_.data(), 4);
  return v;
}

std::uint32_t OidRequest::length() const {
  std::uint32_t v;
  std::memcpy(&v, bytes_.data() + 4, 4);
  return v;
}

std::span<std::uint8_t> OidRequest::data() {
  // The length field, which the driver may rewrite in a reply, is clamped to the bytes the buffer
  // holds. A 15-byte buffer whose field says 100 gives a 7-byte view rather than one past the end.
  return std::span(bytes_).subspan(kHeaderBytes,
                                   std::min<std::size_t>(length(), bytes_.size() - kHeaderBytes));
}
std::span<const std::uint8_t> OidRequest::data() const {
  return std::span(bytes_).subspan(kHeaderBytes,
                                   std::min<std::size_t>(length(), bytes_.size() - kHeaderBytes));
}

std::uint32_t OidRequest::Value32() const {
  std::uint32_t v = 0;
  // A reply that set the length below 4 reads as 0.
  if (data().size() >= 4) std::memcpy(&v, data().data(), 4);
  return v;
}

// ---- Enumeration ----------------------------------------------------------------

AdapterList ParseEnumReply(std::span<const std::uint8_t> reply) {
  AdapterList list;
  if (reply.empty()) return list;
  // The count is a single byte, and the loop also stops at kPacketMaxAdapters.
  const int reported = reply[0];
  std::size_t pos = 1;
  for (int k = 0; k < reported && k < kPacketMaxAdapters; ++k) {
    std::string description, device;
    // The description ends at the first backslash, which is not consumed, so the device name
    // starts with it. Example: bytes 1,' ','E','t','h','\','D','v','{','1','}' give count 1,
    // description "Eth" and device "\Dv{1}".
    while (pos < reply.size() && reply[pos] != '\\') {
      if (reply[pos] != 0) description.push_back(char(reply[pos]));
      ++pos;
    }
    bool closed = false;
    while (pos < reply.size()) {
      std::uint8_t c = reply[pos++];
      if (c == 0) continue;
      device.push_back(char(c));
      if (c == '}') {
        closed = true;
        break;
      }
    }
    // An entry without its closing '}' is dropped, and count keeps only the entries already
    // complete.
    if (!closed) break;  // the reply ends inside an entry
    list.descriptions[std::size_t(k)] = std::string(TrimLeadingBlanks(description));
    list.deviceNames[std::size_t(k)] = std::string(TrimLeadingBlanks(device));
    list.count = k + 1;
  }
  return list;
}

bool PacketEnumAdapters(AdapterList& adapters) {
  // The buffer starts zeroed, so reply[0] is 0 when the driver wrote nothing.
  std::vector<std::uint8_t> reply(kEnumReplyBytes, 0);
  std::unique_ptr<Device> control = Device::Open(kControlDeviceName);
  if (!control) {
    ShowDriverMessage("Driver is not loaded. Try reloading the app.", kCaptionError);
    return false;
  }
  std::uint32_t returned = 0;
  if (!control->IoControl(kIoctlEnumAdapters, {}, reply, returned)) {
    ShowDriverMessage("Enum ioctl failed", kCaptionError);
    return false;
  }
  // Only the bytes the driver reported are parsed, never more than the buffer holds.
  AdapterList list = ParseEnumReply(std::span(reply).first(std::min<std::size_t>(returned, reply.size())));
  // A zero count byte and a reply whose entries were all cut short both end here.
  if (reply[0] == 0 || list.count == 0) {
    ShowDriverMessage("沒有任何網路卡 !!! ", kCaptionError);
    return false;
  }
  adapters = std::move(list);
  return true;
}

// ---- Open and close --------------------------------------------------------------

PacketAdapter::PacketAdapter() : slots_(std::make_unique<std::array<ReadSlot, kPacketReadSlots>>()) {}

PacketAdapter::~PacketAdapter() {
  // The device first: closing it completes the outstanding reads, which
  // write into the slots.
  device_.reset();
  // Left to the implicit destruction, members go in reverse declaration order, slots_ before
  // device_, which would free the buffers while reads still target them.
  slots_.reset();
}

std::unique_ptr<PacketAdapter> PacketOpenDevice(std::string_view deviceName) {
  std::unique_ptr<PacketAdapter> adapter(new (std::nothrow) PacketAdapter());
  if (!adapter) return nullptr;
  // A name no longer than the prefix leaves just "\\.\" to open.
  adapter->symbolicName_ = "\\\\.\\";
  if (deviceName.size() > kDeviceNamePrefixLength)
    adapter->symbolicName_.append(deviceName.substr(kDeviceNamePrefixLength));
  adapter->device_ = Device::Open(adapter->symbolicName_);
  // The unique_ptr destroys the half-built adapter on this path.
  if (!adapter->device_) return nullptr;
  return adapter;
}

// A null adapter is accepted, and the destructor does the closing.
void PacketCloseDevice(std::unique_ptr<PacketAdapter> adapter) { adapter.reset(); }

// ---- I/O blocks ---------------------------------------------------------------------

PacketIoBlock::PacketIoBlock() : overlapped_(std::make_unique<Overlapped>()) {}
PacketIoBlock::~PacketIoBlock() = default;

// A send block gets an event and no reads. A receive block is the one without an event, and
// PacketSetConditions and PacketWriteFrame tell the two kinds apart by that.
std::unique_ptr<PacketIoBlock> PacketAllocateSendPacket(PacketAdapter& adapter, bool send) {
  std::unique_ptr<PacketIoBlock> block(new (std::nothrow) PacketIoBlock());
  if (!block) {
    ShowDriverMessage("Tramlet: PacketAllocateSendPacket: GlobalAlloc Failed\n", kCaptionPacketLength);
    return nullptr;
  }
  block->adapter_ = &adapter;
  if (send) {
    block->event_ = Event::Create(false, false);
    if (!block->event_) {
      ShowDriverMessage("Tramlet: PacketAllocateSendPacket: CreateEvent Failed\n", kCaptionPacketLength);
      return nullptr;
    }
    block->overlapped_->event = block->event_.get();
    return block;
  }
  // The reads complete on the reader's thread, inside PacketReadFrame.
  adapter.device_->CompleteReadsOnCaller();
  // A read that cannot be started leaves its slot silent; the others serve.
  for (int slot = 0; slot < kPacketReadSlots; ++slot)
    PacketPostRead(adapter, slot, 0, kPacketFrameMax, false);
  // The block is returned even when no read started; WaitForOldestRead then idles until its wait
  // ends or an interrupt arrives.
  return block;
}

void PacketReleaseSendPacket(std::unique_ptr<PacketIoBlock> block) { block.reset(); }

void PacketSetConditions(PacketIoBlock& block, std::span<std::uint8_t> buffer, int count,
                         std::span<const FilterCondition> conditions) {
  block.buffer_ = buffer;
  // Example: a count of 12 with 12 conditions keeps 10; a count of 3 with 2 conditions given keeps
  // 2.
  int n = count <= 0 ? 0 : std::min({count, kMaxFilterConditions, int(conditions.size())});
  for (int i = 0; i < n; ++i) {
    const FilterCondition& from = conditions[std::size_t(i)];
    FilterCondition& to = block.conditions_[std::size_t(i)];
    // Each entry is zeroed first, so the bytes past the kind's width are zero and an unknown kind,
    // whose width is 0, copies no bytes.
    to = FilterCondition{};
    to.kind = from.kind;
    to.direction = from.direction;
    // Only the bytes the kind compares are kept.
    const std::size_t bytes = std::size_t(ConditionByteCount(from.kind));
    to.item1.dontCare = from.item1.dontCare;
    to.item2.dontCare = from.item2.dontCare;
    std::copy_n(from.item1.bytes.begin(), bytes, to.item1.bytes.begin());
    std::copy_n(from.item2.bytes.begin(), bytes, to.item2.bytes.begin());
  }
  // A non-positive count is stored as given (the send path passes -1). conditions() maps it to
  // none, and the read paths then accept every frame.
  block.conditionCount_ = count <= 0 ? count : n;
  // A receive block hands the compiled conditions to the adapter; whatever
  // the adapter answers, PacketReadFrame still tests every frame.
  if (!block.event_ && block.adapter_ && block.adapter_->device_) {
    // With no conditions or the filter turned off, an empty program is still sent, as zero bytes
    // of input. The request's result is not checked.
    std::vector<sock_filter> program;
    if (n > 0 && KernelFilterWanted()) program = CompileConditions(block.conditions());
    std::uint32_t returned = 0;
    block.adapter_->device_->IoControl(kIoctlSetKernelFilter,
                                       std::span(reinterpret_cast<const std::uint8_t*>(program.data()),
                                                 program.size() * sizeof(sock_filter)),
                                       {}, returned);
  }
}

// ---- Reading --------------------------------------------------------------------------

int PacketPostRead(PacketAdapter& adapter, int slotIndex, std::uint32_t offset, std::uint32_t length,
                   bool reuse) {
  // A slot outside 0-15 or a closed device is refused with -1.
  if (slotIndex < 0 || slotIndex >= kPacketReadSlots || !adapter.device_) return -1;
  PacketAdapter::ReadSlot& slot = (*adapter.slots_)[std::size_t(slotIndex)];
  // A reused event is reset so that it no longer shows the previous completion.
  if (!reuse || !slot.event) {
    slot.event = Event::Create(true, false);
    if (!slot.event) return -1;
  } else {
    slot.event->Reset();
  }
  slot.overlapped.event = slot.event.get();
  slot.overlapped.offset = offset;
  slot.overlapped.offsetHigh = 0;
  // The read length never exceeds the slot's buffer.
  const std::size_t n = std::min<std::size_t>(length, slot.buffer.size());
  for (int attempt = 1; attempt <= kPostReadAttempts; ++attempt) {
    adapter.MarkStarted(slotIndex);  // before the read: it may complete at once
    if (adapter.device_->Read(std::span(slot.buffer).first(n), slot.overlapped)) return 1;
    const std::uint32_t error = platform::GetLastError();
    // A pending read has started; it completes later in WaitForOldestRead or RestartReads' batch.
    if (error == platform::kErrorIoPending) return 1;
    // A failed start clears the stamp, so OldestRead never waits on a read that never began.
    adapter.started_[std::size_t(slotIndex)] = 0;
    if (!Transient(error) || attempt == kPostReadAttempts) break;
    std::this_thread::sleep_for(kPostReadRetryDelay);
  }
  return -1;
}

// The device completes reads in the order they were started, so the next
// frame to arrive lands in the oldest outstanding read: waiting for it alone
// keeps the frames in their order however the completions fall.
int PacketAdapter::OldestRead() const {
  // The stamps rise with every start, so the smallest nonzero one is the oldest. Stamps {0, 7, 5}
  // give slot 2; all zeros give -1.
  int index = -1;
  std::uint64_t oldest = ~std::uint64_t(0);
  for (int i = 0; i < kPacketReadSlots; ++i) {
    const std::uint64_t started = started_[std::size_t(i)];
    if (started != 0 && started < oldest) {
      oldest = started;
      index = i;
    }
  }
  return index;
}

bool PacketAdapter::ReadDone(int slot) const {
  return (*slots_)[std::size_t(slot)].overlapped.done.load(std::memory_order_acquire);
}

int PacketAdapter::WaitForOldestRead() {
  if (!device_) return -1;
  const int index = OldestRead();
  if (index < 0) {  // no read could be started: nothing ever arrives
    std::unique_lock lock(idleMutex_);
    // An interrupt given before this wait makes the predicate true at once. Clearing the flag
    // afterwards lets one interrupt end one wait.
    idleWake_.wait_for(lock, std::chrono::milliseconds(readWaitMs_), [this] { return idleInterrupted_; });
    idleInterrupted_ = false;
    return -1;
  }
  const Overlapped& ov = (*slots_)[std::size_t(index)].overlapped;
  // An already completed read needs no wait. A false CompleteReads (time-out or interrupt) is
  // reported as -1, like the idle case.
  if (!ov.done.load(std::memory_order_acquire) && !device_->CompleteReads(ov, readWaitMs_)) return -1;
  return index;
}

std::optional<std::span<const std::uint8_t>> PacketAdapter::TakeRead(int index) {
  ReadSlot& slot = (*slots_)[std::size_t(index)];
  // The stamp is cleared before the result is checked, so a failed read leaves its slot out of
  // OldestRead from then on.
  started_[std::size_t(index)] = 0;
  std::uint32_t bytes = 0;
  // The final false asks for the result without waiting. taken_ counts only reads that yield a
  // frame.
  if (!platform::GetOverlappedResult(slot.overlapped, bytes, false)) return std::nullopt;
  ++taken_;
  arrivedUs_ = slot.overlapped.arrivedUs;
  return std::span<const std::uint8_t>(slot.buffer).first(std::min<std::size_t>(bytes, slot.buffer.size()));
}

std::uint64_t PacketFramesTaken(const PacketAdapter& adapter) { return adapter.taken_; }

std::int64_t PacketFrameArrival(const PacketAdapter& adapter) { return adapter.arrivedUs_; }

void PacketInterruptRead(PacketAdapter& adapter) {
  if (!adapter.device_) return;
  {
    std::lock_guard lock(adapter.idleMutex_);
    // The flag is set under the mutex before the notify, so a waiter checking its predicate cannot
    // miss it; Interrupt then ends a wait inside the device.
    adapter.idleInterrupted_ = true;
  }
  adapter.idleWake_.notify_all();
  adapter.device_->Interrupt();
}

bool PacketQueryCounters(PacketAdapter& adapter, PacketCounters& counters) {
  if (!adapter.device_) return false;
  std::array<std::uint64_t, kCounterReplyWords> words{};
  std::uint32_t returned = 0;
  if (!adapter.device_->IoControl(kIoctlQueryCounters, {},
                                  std::span(reinterpret_cast<std::uint8_t*>(words.data()), sizeof words),
                                  returned) ||
      returned < sizeof words)
    return false;
  counters.received = words[kCounterReceived];
  counters.droppedByKernel = words[kCounterDroppedByKernel];
  counters.droppedByInterface = words[kCounterDroppedByInterface];
  // The driver's receive-mode drops and this adapter's own rejections are reported together.
  counters.droppedByConditions =
      words[kCounterDroppedByReceiveMode] + adapter.rejected_.load(std::memory_order_relaxed);
  return true;
}

void PacketSetReadWait(PacketAdapter& adapter, int milliseconds) {
  // Example: 0 becomes 1 ms and 5000 becomes 1000 ms.
  adapter.readWaitMs_ = std::clamp(milliseconds, 1, kPacketReadWaitMs);
}

bool PacketReadFrame(PacketAdapter& adapter, PacketIoBlock& block, bool /*wait*/, std::uint32_t& byteCount) {
  byteCount = 0;
  if (!adapter.device_) return false;
  const int index = adapter.WaitForOldestRead();
  if (index < 0) return true;  // time-out: nothing this time
  const std::optional<std::span<const std::uint8_t>> frame = adapter.TakeRead(index);
  if (!frame) return false;  // the slot's read is not restarted
  if (block.conditionCount_ <= 0 || PacketAcceptFrame(*frame, block.conditions())) {
    // A frame longer than the block's buffer is cut to its length.
    const std::size_t n = std::min(frame->size(), block.buffer_.size());
    std::copy_n(frame->begin(), n, block.buffer_.begin());
    byteCount = std::uint32_t(n);
  } else {
    adapter.CountRejected();
  }
  // The restart reuses the slot's event; a failed restart is ignored and leaves the slot without a
  // read.
  PacketPostRead(adapter, index, 0, kPacketFrameMax, true);
  return true;
}

void PacketAdapter::RestartReads(std::span<const int> taken) {
  std::array<platform::ReadRequest, kPacketReadSlots> requests;
  std::array<int, kPacketReadSlots> slotOf;
  std::size_t n = 0;
  for (int index : taken) {
    ReadSlot& slot = (*slots_)[std::size_t(index)];
    if (!slot.event) {  // (never: a slot without its event was never read)
      PacketPostRead(*this, index, 0, kPacketFrameMax, false);
      continue;
    }
    slot.event->Reset();
    slot.overlapped.event = slot.event.get();
    slot.overlapped.offset = 0;
    slot.overlapped.offsetHigh = 0;
    MarkStarted(index);  // before the read: it may complete at once
    slotOf[n] = index;
    requests[n++] = {std::span<std::uint8_t>(slot.buffer), &slot.overlapped};
  }
  // ReadMany's result is taken as the number of leading requests it started; a negative result
  // counts as none. Example: 5 slots and a result of 3 send positions 3 and 4 to PacketPostRead.
  const std::size_t started = std::size_t(std::max(device_->ReadMany(std::span(requests).first(n)), 0));
  // What the device did not take is started on its own, with the retries.
  for (std::size_t i = started; i < n; ++i) {
    // The stamp given above is cleared so that PacketPostRead stamps the slot anew. The leftover
    // slots thus end up younger than the batch, and order still follows the stamps.
    started_[std::size_t(slotOf[i])] = 0;
    PacketPostRead(*this, slotOf[i], 0, kPacketFrameMax, true);
  }
}

namespace {

// The frames a device hands over directly: each counted as taken by a read,
// tested against the conditions, and handed to the taker.
class DirectTake final : public platform::FrameVisitor {
 public:
  // The counters are held by reference, so updates land in the adapter at once. conditions_ is
  // empty when the count is not positive, and every frame is then accepted.
  DirectTake(const PacketIoBlock& block, const FrameTaker& take, std::uint32_t& frames, std::uint64_t& taken,
             std::int64_t& arrivedUs)
      : conditions_(block.conditions()), take_(take), frames_(frames), taken_(taken), arrivedUs_(arrivedUs) {}
  bool Frame(std::span<const std::uint8_t> frame, std::int64_t arrivedUs) override {
    ++taken_;
    arrivedUs_ = arrivedUs;
    if (!conditions_.empty() && !PacketAcceptFrame(frame, conditions_)) {
      ++rejectedCount;
      // A rejected frame keeps the delivery going, and its count is added to rejected_ once, after
      // the batch.
      return true;
    }
    ++frames_;
    // The taker's answer decides whether the delivery goes on.
    return take_(frame);
  }
  std::uint64_t rejectedCount = 0;

 private:
  std::span<const FilterCondition> conditions_;
  const FrameTaker& take_;
  std::uint32_t& frames_;
  std::uint64_t& taken_;
  std::int64_t& arrivedUs_;
};

}  // namespace

bool PacketReadFrames(PacketAdapter& adapter, PacketIoBlock& block, const FrameTaker& take,
                      std::uint32_t& frames) {
  frames = 0;
  if (!adapter.device_) return false;
  // While no read holds a frame (the usual case: a batch takes every frame
  // the reads hold), the frames go from the adapter to the taker directly:
  // each one as if it completed the oldest read, was taken from it and the
  // read restarted at once, without a copy into the read's buffer.
  if (const int oldest = adapter.OldestRead(); oldest >= 0 && !adapter.ReadDone(oldest)) {
    DirectTake direct(block, take, frames, adapter.taken_, adapter.arrivedUs_);
    const int handed = adapter.device_->DeliverFrames(kPacketBatchFrames, adapter.readWaitMs_, direct);
    if (direct.rejectedCount > 0)
      adapter.rejected_.store(adapter.rejected_.load(std::memory_order_relaxed) + direct.rejectedCount,
                              std::memory_order_relaxed);
    // Any other result is final: a negative one is a failure, otherwise frames were delivered or
    // the wait ended.
    if (handed != platform::kDeliverUnsupported) return handed >= 0;
  }
  // The slots taken are restarted together once the batch ends: their reads
  // complete only in the next wait, so restarting each at once would change
  // nothing but the cost.
  std::array<int, kPacketReadSlots> taken;
  std::size_t takenCount = 0;
  bool ok = true;
  int index = adapter.WaitForOldestRead();
  while (index >= 0) {
    const std::optional<std::span<const std::uint8_t>> frame = adapter.TakeRead(index);
    if (!frame) {
      ok = false;  // the slot's read is not restarted
      break;
    }
    bool more = true;
    if (block.conditionCount_ <= 0 || PacketAcceptFrame(*frame, block.conditions())) {
      ++frames;
      more = take(*frame);
    } else {
      adapter.CountRejected();
    }
    taken[takenCount++] = index;
    if (!more) break;
    // The batch stops at the first read not yet complete, or when none is outstanding, so the call
    // waits only once.
    index = adapter.OldestRead();
    if (index >= 0 && !adapter.ReadDone(index)) break;
  }
  // Only successfully taken slots are restarted; a failed one stays out.
  if (takenCount > 0) adapter.RestartReads(std::span(taken).first(takenCount));
  return ok;
}

// ---- Writing and requests ---------------------------------------------------------------

bool PacketWriteFrame(PacketAdapter& adapter, PacketIoBlock& block, bool synchronous) {
  if (!adapter.device_) return false;
  Overlapped& ov = *block.overlapped_;
  ov.offset = 0;
  ov.offsetHigh = 0;
  // A receive block has no event, so it cannot write, and a failed reset also refuses the write.
  if (!block.event_ || !block.event_->Reset()) return false;
  if (adapter.device_->Write(block.buffer_, ov)) return true;
  if (platform::GetLastError() != platform::kErrorIoPending) return false;
  // An asynchronous write returns while pending, with the block's overlapped still in use.
  if (!synchronous) return true;
  std::uint32_t bytes = 0;
  return platform::GetOverlappedResult(ov, bytes, true);
}

bool PacketOidRequest(PacketAdapter& adapter, bool set, OidRequest& request) {
  if (!adapter.device_) return false;
  std::uint32_t returned = 0;
  // Request and reply share one buffer, so a query's answer overwrites the request in place.
  return adapter.device_->IoControl(set ? kIoctlSetOid : kIoctlQueryOid, request.buffer(), request.buffer(),
                                    returned);
}

bool PacketSetReceiveMode(PacketAdapter& adapter, std::uint32_t mode) {
  OidRequest request = OidRequest::WithValue(kOidCurrentPacketFilter, mode);
  return PacketOidRequest(adapter, true, request);
}

bool PacketQueryLinkInfo(PacketAdapter& adapter, LinkInfo& info) {
  OidRequest media(kOidMediaInUse, 4);
  // A failed media query leaves info.media as it was; only the speed request decides the result.
  if (PacketOidRequest(adapter, false, media)) info.media = media.Value32();
  OidRequest speed(kOidLinkSpeed, 4);
  bool ok = PacketOidRequest(adapter, false, speed);
  // The driver reports speed in units of 100 bit/s, and the widening before the multiply keeps 10
  // Gbit/s (100,000,000 × 100) from overflowing 32 bits.
  if (ok) info.linkSpeed = std::uint64_t(speed.Value32()) * 100;
  return ok;
}

}  // namespace tramlet
