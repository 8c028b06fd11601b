// The texts, command numbers and colours of the analyser's windows, and the
// small conversions between the core's UTF-8 texts and Qt strings.
#pragma once

#include <QColor>
#include <QString>

#include <string>
#include <string_view>

#include "decode/detail/DecodeColours.h"

namespace tramlet {

inline QString Qs(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}
inline std::string Us(const QString& text) { return text.toUtf8().toStdString(); }
inline QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

// Command numbers of the menus and the tool bar.
enum Command : int {
  kCmdViewWorkspace = 32771,
  kCmdStart = 32772,
  kCmdStopAndDisplay = 32773,
  kCmdPause = 32774,
  kCmdOpen = 32775,
  kCmdSave = 32777,
  kCmdSearch = 32780,
  kCmdPacketGenerator = 32781,
  kCmdCopy = 32782,
  kCmdPrint = 32783,
  kCmdSaveSelect = 32787,
  kCmdSaveAll = 32789,
  kCmdSaveInverse = 32790,
  kCmdSaveInverseSelect = 32791,
  kCmdSetPort = 32793,
  kCmdSetFilter = 32795,
  kCmdEdit = 32799,
  kCmdRefresh = 32803,
  kCmdAbout = 57664,
  kCmdFileClose = 57602,
  kCmdExit = 57665,
};

inline constexpr std::string_view kMainTitle = "Tramlet";
inline constexpr std::string_view kWorkspaceTitle = "Workspace";
inline constexpr std::string_view kAdapterComboLabel = "Adapter :";
inline constexpr std::string_view kPageAdapter = "Adapter";
inline constexpr std::string_view kPageProtocol = "Protocol";
inline constexpr std::string_view kPageFilter = "Filter";
inline constexpr int kPageFilterIndex = 2;

inline constexpr std::string_view kCloseDuringCapture = "請先停止封包資料的讀取, 再關閉視窗 !!!";
inline constexpr std::string_view kNoResources = "電腦資源不足 !!";
inline constexpr std::string_view kTotalFrameStatus = "Total Frame = %1/%2";
inline constexpr std::string_view kAcceptTimeStatus = "Accept Time = %1";
inline constexpr std::string_view kReadyStatus = "Ready";
// Save of marked frames that a file listed in place no longer holds as it
// was listed (%1: how many; %2: the frames saved; %3: the file saved to).
inline constexpr std::string_view kSaveSomeUnreadable =
    "%1 marked frame(s) could not be read from the file, which was cut short or changed since it was "
    "opened, and were not saved; the other %2 were saved to %3";
inline constexpr std::string_view kSaveNoneReadable =
    "None of the %1 marked frame(s) could be read from the file, which was cut short or changed since it "
    "was opened: nothing was saved";
// Save to a ".Net" file of more marked frames than it holds (%1: how many).
inline constexpr std::string_view kSaveNetLeftOut =
    "%1 marked frame(s) after the first 2048 not saved: a .Net file holds at most 2048 frames";

// The capture window's folder tabs (string resource 61447).
inline constexpr std::string_view kChildTabLabels[] = {
    "  Analysis  ", "  Host Table  ", "   Protocol Dist.  ", "  Port Table  ",
    "   Statistics Graphics   "};
inline constexpr int kChildTabsId = 29050;

// About box and splash.
inline constexpr std::string_view kAboutTitle = " 關於 Tramlet";
inline constexpr std::string_view kAboutNoticeFrame = "請注意 :";
inline constexpr std::string_view kAboutNotice = "2. 請勿將本程式用於非法之行為 .";
inline constexpr std::string_view kSplashNotice = "請注意  :  請勿將本程式用於非法之行為 .";
inline constexpr std::string_view kSplashProgressText = "程式啟動中 ... ( 需 2 ~ 6 秒 )";

// Progress bars over status pane 0.
inline constexpr int kCaptureProgressId = 10328;
inline constexpr int kRowsProgressId = 10028;
inline const QColor kCaptureProgressBack{0xDA, 0xD0, 0xC8};  // Windows colour 0xC8D0DA

}  // namespace tramlet
