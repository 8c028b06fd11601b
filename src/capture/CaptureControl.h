// The life of a capture: Start, Pause and Stop and Display, the opening of
// the chosen adapter with its receive mode, the reader thread that moves
// accepted frames from the packet access layer into the capture store, and
// the hand-over of the held frames to a capture window. The same object opens
// the adapter for the packet generator's send thread, because a capture and a
// send need the single open adapter and never run together.
//
// Qt-free: the main frame calls the commands and shows what this object
// reports. Messages go to a sink as the program's own texts and captions; the
// reader and send threads call the sink from their own thread.
//
// Threads: every command runs on one thread (the user interface's). The
// reader and the send thread are owned here: a new one is started only once
// the previous one has ended, and it is joined before its object is reused.
// The open adapter is held for one use, a capture or a send; only that use's
// thread or command closes it. The run state is one atomic value (the pause
// check is the paused state); every change of it also ends the reader's
// wait, in a read or in the pause, so Stop and Pause act at once rather than
// when a read's one-second wait runs out. The store is closed to the reader before Stop
// and Display lists it, so a reader that outlived the wait stores nothing
// more; the send thread sends from its own copy of the frames.
//
// Keeping every frame in a file (beyond the ring's 2048; off by default):
//   SetKeepFolder(folder)  before Start; an empty path turns it off. Each
//       capture started then writes every frame it keeps (the frames a pause
//       or the frame limit leaves out are not kept) to a new pcapng file in
//       that folder, "tramlet-YYYYMMDD-HHMMSS.pcapng" after the start time
//       (local), "-2", "-3" ... added when that name is taken; created 0600,
//       never overwriting a file. The reader writes it as it stores.
//       A Start whose file cannot be created fails with a message ("Error!")
//       and starts nothing.
//   FileStatus()  any thread, e.g. with the counters every 168 ms: the path
//       of the running or last capture's file (empty when it wrote none), the
//       frames written so far, and the error text when writing stopped (a
//       full disk: the file is cut back to its last whole frame, the ring
//       capture goes on). Stays after Stop and Display until the next Start,
//       so the window opens FileStatus().path once Stop and Display returns:
//       the reader has closed the file by then, unless it outlived Stop and
//       Display's wait (ReaderRunning() still true), in which case the file
//       is in place but its last frames follow when the reader ends.
//   SetCaptureFile(path, format)  tramlet-cli -w: the same writing to a file
//       named by the user (pcap or pcapng), which replaces an old one once
//       the capture runs.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/CaptureFileOutput.h"
#include "capture/CaptureWindow.h"
#include "common/Messages.h"
#include "driver/PacketDriver.h"
#include "filter/CaptureFilter.h"
#include "frames/CapturedFrame.h"
#include "generator/GeneratorSendThread.h"
#include "generator/GeneratorSettings.h"

namespace tramlet {

class ProtocolTree;
class RowBuilder;

// The run state shared by the user interface and the reader thread; the
// pause check is the paused state.
enum class CaptureRunState : std::int16_t {
  kRunning = 0,        // the reader stores accepted frames
  kStopRequested = 1,  // the reader closes the adapter and ends
  kPaused = 2,         // the reader waits
};

inline constexpr std::string_view kNoReceiveModeMessage = "請選擇 Packet Filter 的方式 !!";
inline constexpr std::string_view kAdapterOpenFailedMessage = "網路卡讀取失敗 ! 請檢查網路卡是否正常 . \n";
inline constexpr std::string_view kReceiveModeRefusedMessage = "Adapter open error !!!";
inline constexpr std::string_view kDeviceNotOpenMessage = "Device not open";
inline constexpr std::string_view kReadFailedMessage = "Read Failed";
inline constexpr std::string_view kTooManyConditionsMessage =
    "\n    此版本只支援同時 4 個條件 !!!\n\n如要增加過濾條件請洽程式設計者 .";
inline constexpr std::string_view kNewCaptureWindowTitle = "Windows";
// Start could not create the file every frame is kept in; the reason follows.
inline constexpr std::string_view kCaptureFileCreateFailedMessage = "The capture file could not be created: ";

inline constexpr int kCaptureTimerMs = 168;    // the frame count's refresh
inline constexpr int kStopWaitMs = 3000;       // Stop and Display waits this long for the reader
inline constexpr int kStopWaitStepMs = 500;    // ... in waits of at most this, events run between
inline constexpr int kPauseSleepStepMs = 200;  // the paused reader's longest sleep (a change wakes it)

// The frame counts of the running (or last) capture, for the status bar's
// timer and tramlet-cli. Once every frame the adapter received has been read:
//   received = kept + droppedByConditions + notStored + droppedByKernel
// (frames lost by the interface never reached the adapter's count).
struct CaptureCounters {
  long long received = 0;             // frames the adapter handed to the capture since Start
  long long kept = 0;                 // frames stored since Start (the ring holds the last 2048)
  long long droppedByConditions = 0;  // refused by the receive mode or the conditions
  long long notStored = 0;            // taken while paused, past the frame limit, or with the stop
  long long droppedByKernel = 0;      // lost: the capture's kernel buffer was full
  long long droppedByInterface = 0;   // lost by the interface before the kernel saw them
  long long Lost() const { return droppedByKernel + droppedByInterface; }
  bool operator==(const CaptureCounters&) const = default;
};

// One line of the counters: "Received = R, Kept = K, Dropped by conditions =
// C, by kernel = D, by interface = I", then ", Not stored = N" when N is not 0.
std::string CaptureCountersText(const CaptureCounters& counters);

// The enable flags of the capture commands (the main frame's command table
// reads them).
struct CaptureCommandFlags {
  bool start = true;
  bool pause = false;
  bool stopAndDisplay = false;
  bool save = true;
  bool open = true;
  bool packetGenerator = true;
};

class CaptureControl {
 public:
  // The store, the row builder, the protocol definitions and the filter page
  // belong to the main frame and outlive this object.
  CaptureControl(CaptureStore& store, RowBuilder& rows, ProtocolTree& protocols, CaptureFilter& filter);
  ~CaptureControl();  // stops a running capture or send and waits for its thread
  CaptureControl(const CaptureControl&) = delete;
  CaptureControl& operator=(const CaptureControl&) = delete;

  // Where messages go (text, caption). Without a sink they go to the driver
  // layer's message handler.
  void SetMessageSink(MessageSink sink);

  // ---- adapters ----
  bool EnumerateAdapters();  // PacketEnumAdapters; its messages on failure
  const AdapterList& Adapters() const { return adapters_; }
  void SelectAdapter(int index) { selectedAdapter_ = index; }
  int SelectedAdapter() const { return selectedAdapter_; }
  // The adapter named by its index in the enumeration (decimal) or by its
  // whole description; -1 when there is none.
  int FindAdapter(std::string_view indexOrDescription) const;

  // ---- commands ----
  // Start: with receive mode 0 the no-mode message and false (the caller
  // shows the filter page). Otherwise the fragment tracking is reset, a new
  // capture window is asked of createWindow (null: the start ends), its title
  // set to "Windows", and the adapter opened; true when the capture runs.
  // The window must live until Stop and Display has filled it.
  bool Start(const std::function<CaptureWindow*()>& createWindow);
  // Pause (a check button): does nothing without an open capture; toggles
  // between running and paused, and never takes back a stop request.
  void Pause();
  // Stop and Display: ends the reader (waiting at most 3 s, with `pump`
  // called between waits of at most 500 ms), titles the capture window and
  // lists the held frames, oldest first, in it; `progress` after each row.
  // Does nothing more than set the flags when no capture holds the adapter
  // (a running send goes on). A reader that has not ended within the wait
  // keeps the adapter until its read returns; a Start meanwhile is refused.
  void StopAndDisplay(const std::function<void()>& pump = {}, const ProgressFn& progress = {});

  // Opens the selected adapter for a send and starts the generator's send
  // thread on it. `onIdle` is called (from the send thread, or at once when
  // the adapter cannot be opened) once the send has ended and the adapter is
  // closed again: the dialog's return to idle. False when nothing started.
  // The frames, passes and pause are copied when the send starts (the source
  // window may be edited or closed meanwhile); the settings' stop request and
  // passes done are shared with the thread, so `settings` must outlive it.
  bool StartSend(GeneratorSettings& settings, std::function<void()> onIdle);

  // Stores at most this many frames in the next capture (0: no limit); the
  // reader drops frames beyond it until stopped. For tramlet-cli's -c.
  void SetFrameLimit(long long limit) { frameLimit_.store(limit, std::memory_order_relaxed); }

  // Called on the reader thread for every frame stored, right after it is
  // stored, with its receive time (for the live tail, which shows the frames
  // as they come); never after Stop and Display has returned. Set
  // it while no capture runs; it must not call back into this object.
  using KeptFrameFn = std::function<void(std::span<const std::uint8_t> frame, std::int64_t seconds,
                                         std::int64_t microseconds)>;
  void SetKeptFrameSink(KeptFrameFn sink) { keptFrame_ = std::move(sink); }

  // ---- keeping every frame in a file (see the top of this file) ----
  void SetKeepFolder(std::filesystem::path folder) {
    keepFolder_ = std::move(folder);
    capturePath_.clear();
  }
  const std::filesystem::path& KeepFolder() const { return keepFolder_; }
  void SetCaptureFile(std::filesystem::path path, CaptureFormat format) {
    capturePath_ = std::move(path);
    captureFormat_ = format;
    keepFolder_.clear();
  }
  CaptureFileStatus FileStatus() const;

  // Runs fn while the reader cannot call the kept-frame sink (it holds the
  // lock the reader stores under), so that what the sink writes to needs no
  // lock of its own. fn must
  // be short (the reader waits) and must not call back into this object.
  void WhileSinkIdle(const std::function<void()>& fn) {
    std::lock_guard lock(storeMutex_);
    fn();
  }

  // ---- state ----
  CaptureRunState RunState() const { return runState_.load(); }
  bool PauseCheck() const { return runState_.load() == CaptureRunState::kPaused; }
  bool AdapterOpen() const { return adapterUse_.load() != AdapterUse::kNone; }
  bool ReaderRunning() const { return readerRunning_.load(); }
  bool SendRunning() const { return sendRunning_.load(); }
  const CaptureCommandFlags& Flags() const { return flags_; }
  // The timer's text, "Total Frames = %d" with the store's write index.
  std::string TotalFramesText() const;
  // Frames the reader has stored since the capture started (not wrapped).
  long long FramesKept() const { return framesKept_.load(); }
  // A snapshot of the frame counts of the running capture (asked of the
  // adapter while it is open), or of the last one as it ended. Safe from any
  // thread; cheap enough for the 168 ms timer.
  CaptureCounters Counters();
  const LinkInfo& Link() const { return link_; }
  // The receive mode the last successful open set on the adapter.
  std::uint32_t OpenedReceiveMode() const { return openedMode_; }
  // The conditions the running (or last) capture uses.
  const std::vector<FilterCondition>& Conditions() const { return conditions_; }
  CaptureWindow* Window() const { return window_; }

 private:
  enum class OpenMode { kCapture = 0, kSend = 1 };
  // Who holds the open adapter.
  enum class AdapterUse : std::uint8_t { kNone, kCapture, kSend };
  bool OpenAdapter(OpenMode mode);
  void SetIdleFlags();
  void Message(std::string_view text, std::string_view caption) const;
  void ReaderThread(PacketAdapter* adapter, std::vector<FilterCondition> table);
  void SendThread(PacketAdapter* adapter, GeneratorSettings* settings, const GeneratorPlan& plan,
                  const std::function<void()>& onIdle);
  // Closes the adapter if `use` holds it (kNone: whoever holds it).
  void CloseAdapter(AdapterUse use);
  // An adapter is held, or a reader or send thread has not ended yet.
  bool Busy() const;
  // Joins the threads that have ended (Busy() is false when this is called).
  void JoinEndedThreads();
  // From now on the reader stores nothing (it may still be in a read).
  void CloseStoreToReader();
  bool WaitForReader(const std::function<void()>& pump);
  // Sets the run state and ends the reader's wait (a read or a pause) so it
  // acts on the new state at once.
  void ChangeRunState(CaptureRunState state);
  bool CompareAndChangeRunState(CaptureRunState expected, CaptureRunState state);
  void WakeReader();
  // The paused reader's wait; returns the state that ended it.
  CaptureRunState WaitWhilePaused();
  void CountNotStored() { notStored_.fetch_add(1, std::memory_order_relaxed); }
  // Stores one frame the reader took while running (or counts it as not
  // stored: past the frame limit, or the store closed); storeLock holds
  // storeMutex_.
  void StoreFrame(std::span<const std::uint8_t> frame, std::int64_t arrivedUs,
                  const std::unique_lock<std::mutex>& storeLock);
  // Creates the capture's file when one is asked for; false (with the
  // message shown) when it cannot be created.
  bool CreateCaptureFile();
  std::string DescriptionOfSelected() const;
  std::string DisplayTitle() const;

  CaptureStore& store_;
  RowBuilder& rows_;
  ProtocolTree& protocols_;
  CaptureFilter& filter_;
  MessageSink sink_;

  AdapterList adapters_;
  int selectedAdapter_ = 0;
  LinkInfo link_;
  std::uint32_t openedMode_ = 0;
  CaptureCommandFlags flags_;
  CaptureWindow* window_ = nullptr;
  std::vector<FilterCondition> conditions_;

  std::atomic<CaptureRunState> runState_{CaptureRunState::kRunning};

  // The open adapter: written by the user interface when it opens, and by the
  // reader or send thread (or Stop and Display after the reader ended) when
  // it closes it; adapterUse_ says for what it is held.
  std::mutex adapterMutex_;
  std::unique_ptr<PacketAdapter> adapter_;
  std::atomic<AdapterUse> adapterUse_{AdapterUse::kNone};
  // The adapter's counts, as last asked (guarded by adapterMutex_); the
  // reader's close asks once more, so they hold the end of the capture.
  PacketCounters linkCounters_;

  // The paused reader waits on this; a change of the run state wakes it.
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;

  std::array<std::uint8_t, kPacketFrameMax> receiveBuffer_{};
  std::array<std::uint8_t, kPacketFrameMax> sendBuffer_{};
  std::atomic<long long> framesKept_{0};
  std::atomic<long long> notStored_{0};
  std::atomic<long long> frameLimit_{0};
  KeptFrameFn keptFrame_;

  std::filesystem::path keepFolder_;
  std::filesystem::path capturePath_;
  CaptureFormat captureFormat_ = CaptureFormat::PcapNg;
  // The file of the running or last capture: made by Start, written by the
  // reader only, replaced by the next Start (guarded by fileMutex_ for
  // FileStatus; the reader uses it without the lock while it runs, and the
  // pointer changes only while no reader runs).
  mutable std::mutex fileMutex_;
  std::unique_ptr<CaptureFileOutput> file_;

  // The reader appends under this lock while the store is open to it; Stop
  // and Display closes it before reading the slots.
  std::mutex storeMutex_;
  bool storeOpen_ = false;

  std::thread reader_;
  std::atomic<bool> readerRunning_{false};
  std::mutex readerDoneMutex_;
  std::condition_variable readerDone_;

  std::thread sender_;
  std::atomic<bool> sendRunning_{false};
  // The running send's settings, which its caller may free as soon as the
  // send ends: the send thread lets go of them under this lock, and the
  // destructor asks for a stop only under it.
  std::mutex sendSettingsMutex_;
  GeneratorSettings* sendSettings_ = nullptr;
};

}  // namespace tramlet
