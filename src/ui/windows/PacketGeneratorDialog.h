// The packet generator: sends the marked frames of a capture window, or one
// new frame typed in a hex editor, in passes (a number of them or until
// Stop) with a pause after each, on the capture control's send thread; and
// the packet size dialog that sizes the new frame.
//
// The frame list is a view of the window's own packet list through a filter
// that keeps its marked rows in list order; Send takes their frame indices
// from it. The buttons take their state from the dialog's state in one place
// (DeriveGeneratorControls).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/Messages.h"
#include "generator/GeneratorSettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tramlet {

class CaptureControl;
class CChildFrame;
class CFolderTabCtrl;
class CHexEditCtrl;
class CShadedProgressCtrl;
class GuiThreadCall;
class MarkedRowsModel;

inline constexpr std::string_view kGeneratorTitle = " Packet  Generator";
inline constexpr std::string_view kPacketSizeTitle = " Set  Packet  Size";
inline constexpr std::string_view kPacketSizeRefused = "Packet  Size  64 - 1514  Byte !";
inline constexpr std::string_view kPacketSizeCaption = "警 告 視 窗";
// Shown (caption kPacketSizeCaption) by Send when the pause field holds no
// pause the setting can keep.
inline constexpr std::string_view kPauseRefused = "間隔時間  0 - 32.767  秒 !";

// The packet size dialog: a size of 64 to 1514 bytes, or none (0).
class CPacketSizeDlg : public QDialog {
  Q_OBJECT

 public:
  CPacketSizeDlg(MessageSink message, QWidget* parent = nullptr);

  int ChosenSize() const { return chosen_; }
  QLineEdit* SizeEdit() const { return edit_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  // OK: a size outside 64..1514 is refused with a message, the edit shows
  // "64" again and the dialog stays open.
  void OnOk();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  MessageSink message_;
  int chosen_ = 0;
  QLineEdit* edit_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

class CPacketGeneratorDlg : public QDialog {
  Q_OBJECT

 public:
  // `source` is the capture window that was active when the generator was
  // opened (its marked rows fill the frame list), or null. `message` shows
  // the size dialog's refusal. Sizing the new frame goes through `askSize`
  // when set (the size dialog otherwise).
  CPacketGeneratorDlg(CaptureControl& control, CChildFrame* source, MessageSink message,
                      QWidget* parent = nullptr);
  ~CPacketGeneratorDlg() override;

  // What the size dialog answers: the chosen size, 0 for none.
  using SizeQuestion = std::function<int(CPacketSizeDlg& dialog)>;
  void SetSizeQuestion(SizeQuestion ask) { askSize_ = std::move(ask); }

  // ---- the dialog's buttons ----
  void OnPacketSize();
  void OnSend();
  void OnStop();
  void OnQuit();
  void SelectMode(int tab);  // as a click on the folder tab

  bool Sending() const { return sending_; }
  // The controls' state as the dialog's state gives it (the widgets show it).
  GeneratorControls Controls() const;
  // The frame indices of the frame list, in list order: what Send sends on
  // the "Packet List" tab.
  std::vector<int> ListedFrames() const;
  // The pause field holds a pause of 0 to 32.767 seconds (else it is marked
  // and Send refuses it).
  bool PauseValid() const { return pauseValid_; }
  const GeneratorSettings& Settings() const;
  int ChosenSize() const { return chosenSize_; }

  QLineEdit* PassesEdit() const { return passes_; }
  QLineEdit* PauseEdit() const { return pause_; }
  QCheckBox* ContinuousBox() const { return continuous_; }
  QLabel* SizeText() const { return sizeText_; }
  QPushButton* SizeButton() const { return sizeButton_; }
  QPushButton* SendButton() const { return send_; }
  QPushButton* StopButton() const { return stop_; }
  QPushButton* QuitButton() const { return quit_; }
  CShadedProgressCtrl* Progress() const { return progress_; }
  QTableView* FrameList() const { return list_; }
  CHexEditCtrl* HexEdit() const { return hex_; }
  CFolderTabCtrl* Tabs() const { return tabs_; }

 signals:
  // The send thread has ended and the dialog is idle again.
  void SendEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  // What the send thread shares with the dialog; it lives until both are
  // done with it, so a send never outlives its settings.
  struct SendState;

  void BuildControls();
  void ListMarkedRows(CChildFrame* source);
  void ApplyControls();
  void OnContinuous(bool checked);
  void OnTimer();
  void ReturnToIdle(unsigned send);
  void ShowSizeText(int size);
  void CheckPause();
  // The box of a failed write, shown without a nested event loop so that
  // Stop can be pressed while it is up; `finish` runs when it is closed.
  void ShowSendFailed(const QString& text, const QString& caption, const std::function<void()>& finish);

  CaptureControl& control_;
  QPointer<CChildFrame> source_;
  MessageSink message_;
  std::shared_ptr<SendState> state_;
  // The send thread's way to a message box it waits for (closed with the
  // dialog, which ends the wait).
  std::shared_ptr<GuiThreadCall> gate_;
  SizeQuestion askSize_;
  int chosenSize_ = 0;
  std::vector<std::uint8_t> frameBytes_;  // the new frame the hex editor shows
  bool sending_ = false;
  bool pauseValid_ = true;
  unsigned sendCount_ = 0;  // which send the idle report belongs to
  QTimer timer_;

  QLineEdit* passes_ = nullptr;
  QLineEdit* pause_ = nullptr;
  QCheckBox* continuous_ = nullptr;
  QLabel* sizeText_ = nullptr;
  QPushButton* sizeButton_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* quit_ = nullptr;
  CShadedProgressCtrl* progress_ = nullptr;
  QTableView* list_ = nullptr;
  MarkedRowsModel* marked_ = nullptr;  // the frame list's rows
  CHexEditCtrl* hex_ = nullptr;
  CFolderTabCtrl* tabs_ = nullptr;
};

}  // namespace tramlet
