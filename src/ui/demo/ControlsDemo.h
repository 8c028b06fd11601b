// A window that shows every reusable control with sample data, to look at them
// and try them by hand: the byte pane with a frame, the capture window's folder
// tabs over a switching splitter, the port list with in-place editors, the
// workspace bar and the shaded progress bars.
#pragma once

#include <QMainWindow>
#include <QTimer>

#include <cstdint>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace tramlet {

class CFolderTabCtrl;
class CShadedProgressCtrl;
class CSwitchSplitterWnd;
class CWorkspaceBar;
class EPlayLoad;

namespace demo {

// An Ethernet II / IPv4 / UDP frame whose payload carries ASCII and Big5 text.
std::vector<std::uint8_t> SampleUdpFrame();

class ControlsDemoWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Without animation the moving block stands still (for still pictures).
  explicit ControlsDemoWindow(bool animate, QWidget* parent = nullptr);

  // Hands the sample frame to the byte pane and selects the UDP header, as a
  // click on the decode tree would. Call once the window is laid out, so that
  // the editor knows its lines per page when it scrolls the selection into view.
  void ShowSampleFrame();
  // Moves the block of the start-up bar by a number of steps.
  void StepMovingBlock(int steps);
  // As a click on a capture-window folder tab or a workspace tab would.
  void SelectFolderTab(int index);
  void SelectWorkspacePage(int index);

 private:
  QWidget* BuildCaptureWindow();
  QWidget* BuildPacketPanes();
  QWidget* BuildPortList();
  QWidget* BuildProgressBars();
  void BuildWorkspaceBar();
  // The folder tabs switch the outer splitter between packets and tables.
  void OnFolderTab(int index);
  void OnDecodeItem(QTreeWidgetItem* item);

  std::vector<std::uint8_t> frame_;  // the byte pane edits these in place
  CSwitchSplitterWnd* outer_ = nullptr;
  CFolderTabCtrl* captureTabs_ = nullptr;
  EPlayLoad* bytePane_ = nullptr;
  QTreeWidget* decodeTree_ = nullptr;
  CWorkspaceBar* workspace_ = nullptr;
  CShadedProgressCtrl* movingBlock_ = nullptr;
  QTimer blockTimer_;
};

}  // namespace demo
}  // namespace tramlet
