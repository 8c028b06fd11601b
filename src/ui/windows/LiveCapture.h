// What the main frame shows of a capture while it runs, beyond the frame
// count on the status bar's progress bar: the frame counters beside it
// (received, kept since Start, refused, lost by the kernel and the
// interface; red once frames are lost), and, when the "Live Tail" setting
// of the View menu is on, the newest frames in the capture window's list
// pane as they arrive. Both follow the capture timer. After Stop and Display
// the last counters stay until the next Start; the list pane shows the
// packet list again. The capture menu's "Keep Every Frame in a File..."
// setting (KeepFileSetting) is handed to the capture at Start here too.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

#include "capture/CaptureControl.h"
#include "capture/LiveTail.h"

class QAction;
class QLabel;

namespace tramlet {

class CChildFrame;
class KeepFileSetting;
class LiveTailModel;
class LiveTailView;
class MainFrame;

// The setting's label (the menu item and its accessible name) and key.
inline constexpr const char* kLiveTailLabel = "Live Tail (&L)";
inline constexpr const char* kLiveTailSettingKey = "View/LiveTail";
inline constexpr int kLiveTailTimerMs = 40;

class LiveCapture : public QObject {
  Q_OBJECT

 public:
  // Adds the counters pane to the frame's status bar and the "Live Tail"
  // item to its View menu (checked as the setting was saved).
  explicit LiveCapture(MainFrame& frame);
  ~LiveCapture() override;

  // Before Start: the tail's queue is handed to the reader when the tail is
  // on (only while no capture runs).
  void BeforeStart();
  // After Start: `child` is the new capture window, null when none runs.
  void Started(CChildFrame* child, bool running);
  // The capture timer: counters, and the newest frames into the tail.
  void Tick();
  // Before Stop and Display lists the frames: the tail makes way for the
  // packet list.
  void BeforeStop();
  // After Stop and Display: the capture's last counters.
  void Stopped();
  // After Stop and Display, with "Keep Every Frame in a File" on for that
  // capture: its file opened in place in a new window (every frame kept, not
  // only the ring's), which replaces `ringChild`; null when the window of the
  // ring stays (the setting was off, nothing was kept, or the writing failed:
  // then a message says why and where the file is).
  CChildFrame* OpenKeptFile(CChildFrame* ringChild);

  bool TailOn() const;
  void SetTailOn(bool on);  // as the menu item does; remembered
  QAction* TailAction() const { return tailAction_; }
  QLabel* CountersPane() const { return counters_; }
  LiveTailView* TailView() const;
  LiveTailModel* TailModel() const { return model_; }
  // The "Keep Every Frame in a File..." setting of the capture menu.
  KeepFileSetting* Keep() const { return keep_; }
  // The counters' text and look (red when frames were lost).
  void ShowCounters(const CaptureCounters& counters);

 private:
  void EndTail();
  void ShowTailRow(int row);
  void TakeTailFrames();

  MainFrame& frame_;
  QLabel* counters_ = nullptr;       // owned by the status bar
  QAction* tailAction_ = nullptr;    // owned by the frame
  KeepFileSetting* keep_ = nullptr;  // owned by the frame
  LiveTailQueue queue_;
  std::unique_ptr<LiveTailRows> rows_;
  LiveTailModel* model_ = nullptr;  // owned by this object
  QPointer<LiveTailView> view_;     // owned by the capture window's splitter
  QPointer<CChildFrame> child_;
  std::vector<std::uint8_t> shownBlock_;  // the bytes the byte pane shows of a tail row
  bool sinkSet_ = false;
  bool keeping_ = false;  // the running (or last) capture keeps every frame in a file
  // The tail is emptied more often than the counters are shown: the queue
  // holds 1024 frames, so at a high rate the rows shown are the newest only
  // when it is emptied soon after they arrive.
  QTimer tailTimer_;
};

}  // namespace tramlet
