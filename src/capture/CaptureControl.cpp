#include "capture/CaptureControl.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "common/Text.h"
#include "decode/summary/RowBuilder.h"
#include "driver/DriverMessages.h"
#include "files/PcapFile.h"
#include "files/ProtocolTree.h"
#include "generator/GeneratorSendThread.h"

namespace tramlet {
namespace {

using Clock = std::chrono::steady_clock;

// The reader and send threads run above the user interface so frames are
// taken while the windows are busy. Raising the priority needs a privilege;
// without it the thread keeps the normal one.
void RaiseThreadPriority() { (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10); }

}  // namespace

CaptureControl::CaptureControl(CaptureStore& store, RowBuilder& rows, ProtocolTree& protocols,
                               CaptureFilter& filter)
    : store_(store), rows_(rows), protocols_(protocols), filter_(filter) {}

CaptureControl::~CaptureControl() {
  ChangeRunState(CaptureRunState::kStopRequested);
  {
    std::lock_guard lock(sendSettingsMutex_);
    if (sendSettings_) sendSettings_->stopRequest.store(true);
  }
  if (reader_.joinable()) reader_.join();
  if (sender_.joinable()) sender_.join();
  CloseAdapter(AdapterUse::kNone);
}

void CaptureControl::SetMessageSink(MessageSink sink) { sink_ = std::move(sink); }

void CaptureControl::Message(std::string_view text, std::string_view caption) const {
  if (sink_) sink_(text, caption);
  else ShowDriverMessage(text, caption);
}

bool CaptureControl::EnumerateAdapters() {
  AdapterList list;
  if (!PacketEnumAdapters(list)) return false;
  adapters_ = std::move(list);
  return true;
}

int CaptureControl::FindAdapter(std::string_view indexOrDescription) const {
  for (int k = 0; k < adapters_.count; ++k)
    if (adapters_.descriptions[std::size_t(k)] == indexOrDescription) return k;
  if (!indexOrDescription.empty() && indexOrDescription.size() < 4 && AllDigits(indexOrDescription)) {
    const int k = ToInt(indexOrDescription);
    if (k < adapters_.count) return k;
  }
  return -1;
}

std::string CaptureControl::DescriptionOfSelected() const {
  if (selectedAdapter_ < 0 || selectedAdapter_ >= adapters_.count) return {};
  return adapters_.descriptions[std::size_t(selectedAdapter_)];
}

std::string CaptureControl::TotalFramesText() const {
  return "Total Frames = " + std::to_string(store_.WriteIndex());
}

std::string CaptureCountersText(const CaptureCounters& c) {
  std::string text = "Received = " + std::to_string(c.received) + ", Kept = " + std::to_string(c.kept) +
                     ", Dropped by conditions = " + std::to_string(c.droppedByConditions) +
                     ", by kernel = " + std::to_string(c.droppedByKernel) +
                     ", by interface = " + std::to_string(c.droppedByInterface);
  if (c.notStored != 0) text += ", Not stored = " + std::to_string(c.notStored);
  return text;
}

CaptureCounters CaptureControl::Counters() {
  PacketCounters link;
  {
    std::lock_guard lock(adapterMutex_);
    if (adapter_ && adapterUse_.load() == AdapterUse::kCapture) {
      PacketCounters now;
      if (PacketQueryCounters(*adapter_, now)) linkCounters_ = now;
    }
    link = linkCounters_;
  }
  CaptureCounters c;
  c.received = static_cast<long long>(link.received);
  c.kept = framesKept_.load(std::memory_order_relaxed);
  c.droppedByConditions = static_cast<long long>(link.droppedByConditions);
  c.notStored = notStored_.load(std::memory_order_relaxed);
  c.droppedByKernel = static_cast<long long>(link.droppedByKernel);
  c.droppedByInterface = static_cast<long long>(link.droppedByInterface);
  return c;
}

void CaptureControl::WakeReader() {
  {
    // Taken so that a reader about to wait in the pause sees the new state
    // or the notification.
    std::lock_guard lock(stateMutex_);
  }
  stateChanged_.notify_all();
  std::lock_guard lock(adapterMutex_);
  if (adapter_ && adapterUse_.load() == AdapterUse::kCapture) PacketInterruptRead(*adapter_);
}

void CaptureControl::ChangeRunState(CaptureRunState state) {
  runState_.store(state);
  WakeReader();
}

bool CaptureControl::CompareAndChangeRunState(CaptureRunState expected, CaptureRunState state) {
  if (!runState_.compare_exchange_strong(expected, state)) return false;
  WakeReader();
  return true;
}

CaptureRunState CaptureControl::WaitWhilePaused() {
  std::unique_lock lock(stateMutex_);
  CaptureRunState state;
  while ((state = runState_.load()) == CaptureRunState::kPaused)
    stateChanged_.wait_for(lock, std::chrono::milliseconds(kPauseSleepStepMs));
  return state;
}

void CaptureControl::SetIdleFlags() {
  flags_.save = true;
  flags_.start = true;
  flags_.stopAndDisplay = false;
  flags_.pause = false;
  flags_.open = true;
  flags_.packetGenerator = true;
  // The pause check goes off; a stop request stays.
  CompareAndChangeRunState(CaptureRunState::kPaused, CaptureRunState::kRunning);
}

void CaptureControl::CloseAdapter(AdapterUse use) {
  std::unique_ptr<PacketAdapter> adapter;
  {
    std::lock_guard lock(adapterMutex_);
    if (use != AdapterUse::kNone && adapterUse_.load() != use) return;
    // The capture's last counts, taken while the adapter still has them.
    PacketCounters last;
    if (adapter_ && adapterUse_.load() == AdapterUse::kCapture && PacketQueryCounters(*adapter_, last))
      linkCounters_ = last;
    adapter = std::move(adapter_);
    adapterUse_.store(AdapterUse::kNone);
  }
  if (adapter) PacketCloseDevice(std::move(adapter));
}

bool CaptureControl::Busy() const { return AdapterOpen() || readerRunning_.load() || sendRunning_.load(); }

void CaptureControl::JoinEndedThreads() {
  // Both threads have marked their end; what is left of them is their return.
  if (reader_.joinable()) reader_.join();
  if (sender_.joinable()) sender_.join();
}

void CaptureControl::CloseStoreToReader() {
  std::lock_guard lock(storeMutex_);
  storeOpen_ = false;
}

// ---- Start ----------------------------------------------------------------

bool CaptureControl::Start(const std::function<CaptureWindow*()>& createWindow) {
  if (filter_.receiveMode() == 0) {
    Message(kNoReceiveModeMessage, kCaptionWarning);
    return false;
  }
  // A capture or a send holds the adapter (or its thread has not ended yet):
  // a second Start changes nothing.
  if (Busy()) return false;
  if (!CreateCaptureFile()) return false;
  rows_.ResetFragments();
  runState_.store(CaptureRunState::kRunning);
  flags_.save = false;
  flags_.stopAndDisplay = true;
  flags_.pause = true;
  flags_.start = false;
  flags_.open = false;
  flags_.packetGenerator = false;
  CaptureWindow* window = createWindow ? createWindow() : nullptr;
  if (!window) {
    // Nothing was opened: the commands go back to idle rather than leave
    // Start disabled until a Stop and Display.
    SetIdleFlags();
    if (file_) file_->Discard();
    return false;
  }
  window->title = std::string(kNewCaptureWindowTitle);
  window_ = window;
  const bool started = OpenAdapter(OpenMode::kCapture);
  // A capture that did not start leaves the file it would have replaced.
  if (!started && file_) file_->Discard();
  return started;
}

bool CaptureControl::CreateCaptureFile() {
  auto file = std::make_unique<CaptureFileOutput>();
  std::string error;
  bool created = true;
  if (!keepFolder_.empty())
    created = file->CreateInFolder(keepFolder_, std::chrono::system_clock::now(), error);
  else if (!capturePath_.empty()) created = file->CreateAt(capturePath_, captureFormat_, error);
  else file.reset();
  if (!created) {
    Message(std::string(kCaptureFileCreateFailedMessage) + error, kCaptionError);
    file.reset();
  }
  std::lock_guard lock(fileMutex_);
  file_ = std::move(file);
  return created;
}

CaptureFileStatus CaptureControl::FileStatus() const {
  std::lock_guard lock(fileMutex_);
  return file_ ? file_->Status() : CaptureFileStatus{};
}

bool CaptureControl::OpenAdapter(OpenMode mode) {
  if (Busy()) return false;
  JoinEndedThreads();
  if (filter_.receiveMode() == kReceiveModeFallback) filter_.setReceiveMode(kPacketTypePromiscuous);
  const bool validSelection = selectedAdapter_ >= 0 && selectedAdapter_ < adapters_.count;
  const std::string deviceName =
      validSelection ? adapters_.deviceNames[std::size_t(selectedAdapter_)] : std::string();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    std::unique_ptr<PacketAdapter> adapter = validSelection ? PacketOpenDevice(deviceName) : nullptr;
    if (!adapter) {
      Message(kAdapterOpenFailedMessage, kCaptionWarning);
      SetIdleFlags();
      return false;
    }
    if (mode == OpenMode::kSend) {
      std::lock_guard lock(adapterMutex_);
      adapter_ = std::move(adapter);
      adapterUse_.store(AdapterUse::kSend);
      return true;
    }
    if (attempt == 2 && filter_.receiveMode() == kPacketTypePromiscuous)
      filter_.setReceiveMode(kReceiveModeFallback);
    if (!PacketSetReceiveMode(*adapter, filter_.receiveMode())) {
      PacketCloseDevice(std::move(adapter));
      continue;
    }
    openedMode_ = filter_.receiveMode();
    link_ = LinkInfo{};
    PacketQueryLinkInfo(*adapter, link_);
    runState_.store(CaptureRunState::kRunning);
    store_.Reset();
    framesKept_.store(0);
    notStored_.store(0);
    {
      std::lock_guard lock(storeMutex_);
      storeOpen_ = true;
    }
    if (window_)
      window_->title = DescriptionOfSelected() + " - Line speed at " +
                       std::to_string(link_.linkSpeed / 1'000'000) + " Mbps";
    // The conditions are taken from the page here, on the thread that owns
    // the page, so that edits during the capture cannot race the reader.
    conditions_ = filter_.BuildConditions(protocols_);
    PacketAdapter* reading = adapter.get();
    {
      std::lock_guard lock(adapterMutex_);
      linkCounters_ = PacketCounters{};
      adapter_ = std::move(adapter);
      adapterUse_.store(AdapterUse::kCapture);
    }
    readerRunning_.store(true);
    reader_ = std::thread(
        [this, reading, table = conditions_]() mutable { ReaderThread(reading, std::move(table)); });
    return true;
  }
  Message(kReceiveModeRefusedMessage, kCaptionError);
  SetIdleFlags();
  return false;
}

// ---- The reader thread ----------------------------------------------------

void CaptureControl::ReaderThread(PacketAdapter* adapter, std::vector<FilterCondition> table) {
  RaiseThreadPriority();
  // The capture's file (if any) is this thread's until it ends.
  CaptureFileOutput* const file = file_.get();
  if (file) file->Publish();
  struct Done {
    CaptureControl& c;
    CaptureFileOutput* file;
    ~Done() {
      if (file) file->Close();
      {
        std::lock_guard lock(c.readerDoneMutex_);
        c.readerRunning_.store(false);
      }
      c.readerDone_.notify_all();
    }
  } done{*this, file};

  if (!adapter) {
    Message(kDeviceNotOpenMessage, kCaptionError);
    return;
  }
  std::unique_ptr<PacketIoBlock> block = PacketAllocateSendPacket(*adapter, false);
  if (!block) return;
  if (table.size() > std::size_t(kCaptureConditionsUsed)) {
    Message(kTooManyConditionsMessage, kCaptionWarning);
    table.resize(std::size_t(kCaptureConditionsUsed));
  }
  PacketSetConditions(*block, receiveBuffer_, int(table.size()), table);

  const auto readFailed = [&] {
    Message(kReadFailedMessage, kCaptionError);
    PacketReleaseSendPacket(std::move(block));
  };
  // The frames of a pass come in a batch: every frame the adapter already
  // holds (up to its sixteen reads), each looked at on its own. The run state
  // is read for each frame as it is taken, as if it had been read one at a
  // time: a frame taken while the capture is not running is the pass's
  // frame, which is not stored, and it ends the batch; the frames after it
  // stay in the adapter for the next pass. The store's lock is taken once
  // per batch, with the first frame, never while the read waits.
  std::unique_lock storeLock(storeMutex_, std::defer_lock);
  CaptureRunState seen = CaptureRunState::kRunning;
  const FrameTaker take = [&](std::span<const std::uint8_t> frame) {
    seen = runState_.load();
    if (seen != CaptureRunState::kRunning) return false;
    if (!storeLock.owns_lock()) storeLock.lock();
    StoreFrame(frame, PacketFrameArrival(*adapter), storeLock);
    return true;
  };
  for (;;) {
    // One pass: a read of at most one second, which any change of the run
    // state ends at once.
    std::uint32_t received = 0;
    const auto passStart = Clock::now();
    seen = CaptureRunState::kRunning;
    std::uint32_t accepted = 0;
    // Frames written to the file are flushed within its interval, also when
    // no more frames come.
    if (file) {
      const int flushDue = file->MsUntilFlush(passStart);
      PacketSetReadWait(*adapter, flushDue < 0 ? kPacketReadWaitMs : std::max(flushDue, 1));
    }
    const bool read = PacketReadFrames(*adapter, *block, take, accepted);
    if (storeLock.owns_lock()) storeLock.unlock();
    if (!read) return readFailed();
    if (file) file->FlushIfDue(Clock::now());
    // A frame the taker did not store is the one in hand.
    CaptureRunState state = runState_.load();
    if (seen != CaptureRunState::kRunning) {
      received = 1;
      state = seen == CaptureRunState::kStopRequested ? seen : state;
    }
    if (state == CaptureRunState::kPaused) {
      // A pause does not end the pass: its read goes on, for what is left of
      // its second, until it takes a frame or the pause ends. The frame taken
      // in this pass is not stored. (Frames the batch stored before the
      // pause came were taken while running.)
      const std::uint64_t takenBefore = PacketFramesTaken(*adapter) - received;
      const auto passEnd = passStart + std::chrono::milliseconds(kPacketReadWaitMs);
      while (PacketFramesTaken(*adapter) == takenBefore && runState_.load() == CaptureRunState::kPaused) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(passEnd - Clock::now()).count();
        if (left <= 0) break;
        PacketSetReadWait(*adapter, int(left));
        const bool readPaused = PacketReadFrame(*adapter, *block, true, received);
        PacketSetReadWait(*adapter, kPacketReadWaitMs);
        if (!readPaused) return readFailed();
      }
      // (A frame the conditions refused is counted as refused.)
      if (received != 0) CountNotStored();
      received = 0;
      // What the file has so far is on the disk while the capture waits.
      if (file) file->FlushNow();
      // A pass ended by the resume goes straight on to the next read.
      state = WaitWhilePaused();
      if (state != CaptureRunState::kStopRequested) continue;
    }
    if (state == CaptureRunState::kStopRequested) {
      if (received != 0) CountNotStored();  // taken as the stop came
      CloseAdapter(AdapterUse::kCapture);
      PacketReleaseSendPacket(std::move(block));
      return;
    }
    if (received != 0) {
      // Taken while paused, and the pause was over before the pass looked
      // again: still the paused pass's frame.
      CountNotStored();
    }
  }
}

void CaptureControl::StoreFrame(std::span<const std::uint8_t> frame, std::int64_t arrivedUs,
                                const std::unique_lock<std::mutex>& storeLock) {
  (void)storeLock;  // held by the caller
  const long long limit = frameLimit_.load(std::memory_order_relaxed);
  if (limit > 0 && framesKept_.load(std::memory_order_relaxed) >= limit) {
    CountNotStored();
    return;
  }
  if (!storeOpen_) {  // Stop and Display has listed the ring
    CountNotStored();
    return;
  }
  // The receive time is the frame's arrival; its text is made when the slot
  // is read, so the reader formats nothing per frame.
  std::int64_t seconds = arrivedUs / 1'000'000, microseconds = arrivedUs % 1'000'000;
  if (microseconds < 0) microseconds += 1'000'000, --seconds;
  store_.Append(frame, seconds, microseconds);
  framesKept_.store(framesKept_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (file_) file_->Write(frame, seconds, microseconds);
  // Under the store's lock: once Stop and Display has closed the store, the
  // sink is not called again.
  if (keptFrame_) keptFrame_(frame, seconds, microseconds);
}

// ---- Pause ----------------------------------------------------------------

void CaptureControl::Pause() {
  if (adapterUse_.load() != AdapterUse::kCapture) return;
  if (CompareAndChangeRunState(CaptureRunState::kRunning, CaptureRunState::kPaused)) return;
  CompareAndChangeRunState(CaptureRunState::kPaused, CaptureRunState::kRunning);
}

// ---- Stop and Display -----------------------------------------------------

bool CaptureControl::WaitForReader(const std::function<void()>& pump) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStopWaitMs);
  for (;;) {
    {
      std::unique_lock lock(readerDoneMutex_);
      const auto step = std::min(deadline, Clock::now() + std::chrono::milliseconds(kStopWaitStepMs));
      if (readerDone_.wait_until(lock, step, [&] { return !readerRunning_.load(); })) return true;
    }
    if (Clock::now() >= deadline) return false;
    if (pump) pump();
  }
}

std::string CaptureControl::DisplayTitle() const {
  const std::string_view slot0 = ReceiveTimeView(store_.Slot(0).time);
  const std::size_t blank = slot0.find(' ');
  const std::string_view startUp = blank == std::string_view::npos ? std::string_view{} : slot0.substr(blank);
  return DescriptionOfSelected() + " - Line speed at " + std::to_string(link_.linkSpeed / 1'000'000) +
         " Mbps, Start Up Time = " + std::string(startUp);
}

void CaptureControl::StopAndDisplay(const std::function<void()>& pump, const ProgressFn& progress) {
  // A send holds the adapter for itself: it goes on. The stop request comes
  // before the flags, so a paused reader never sees a moment of running.
  const bool capture = adapterUse_.load() == AdapterUse::kCapture || ReaderRunning();
  if (capture) ChangeRunState(CaptureRunState::kStopRequested);
  SetIdleFlags();
  if (!capture) return;
  const bool ended = WaitForReader(pump);
  if (ended) {
    if (reader_.joinable()) reader_.join();
    // The reader ended on a read failure with the adapter still open.
    CloseAdapter(AdapterUse::kCapture);
  }
  // A reader that has not ended by now closes the adapter itself when its
  // read returns; a new Start waits for that (the adapter is still held).
  // It stores nothing more once the store is closed to it.
  CloseStoreToReader();
  CaptureWindow* window = window_;
  window_ = nullptr;
  if (!window) return;
  window->title = DisplayTitle();
  rows_.ResetTimes();
  const std::vector<int> held = store_.HeldFrames();
  if (held.empty()) return;
  const int total = int(held.size());
  window->frames.Reserve(total);
  window->rows.reserve(std::size_t(total));
  flags_.start = flags_.open = flags_.packetGenerator = flags_.save = false;
  int done = 0;
  for (int slot : held) {
    AddFrameRow(*window, rows_, store_.Slot(slot));
    ++done;
    if (pump) pump();
    if (progress) progress(done, total);
  }
  flags_.start = flags_.open = flags_.packetGenerator = flags_.save = true;
}

// ---- Sending --------------------------------------------------------------

bool CaptureControl::StartSend(GeneratorSettings& settings, std::function<void()> onIdle) {
  if (Busy()) return false;
  if (!OpenAdapter(OpenMode::kSend)) {
    if (onIdle) onIdle();
    return false;
  }
  PacketAdapter* adapter = nullptr;
  {
    std::lock_guard lock(adapterMutex_);
    adapter = adapter_.get();
  }
  {
    std::lock_guard lock(sendSettingsMutex_);
    sendSettings_ = &settings;
  }
  sendRunning_.store(true);
  sender_ =
      std::thread([this, adapter, &settings, plan = MakeGeneratorPlan(settings),
                   onIdle = std::move(onIdle)]() mutable { SendThread(adapter, &settings, plan, onIdle); });
  return true;
}

void CaptureControl::SendThread(PacketAdapter* adapter, GeneratorSettings* settings,
                                const GeneratorPlan& plan, const std::function<void()>& onIdle) {
  RaiseThreadPriority();
  GeneratorSendThread(*adapter, *settings, plan, sendBuffer_,
                      [this](std::string_view text, std::string_view caption) { Message(text, caption); });
  {
    std::lock_guard lock(sendSettingsMutex_);
    settings->stopRequest.store(false);
    sendSettings_ = nullptr;
  }
  // The adapter is closed before the dialog hears of the end, so a Send
  // pressed right after finds it free. onIdle must not start a send itself:
  // the new thread would have to join this one.
  CloseAdapter(AdapterUse::kSend);
  sendRunning_.store(false);
  if (onIdle) onIdle();
}

}  // namespace tramlet
