// Open in the main frame of files that list nothing (a message, no window)
// and of a long damaged file (the progress bar follows the file's bytes);
// the filter page that cannot be saved at closing says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMdiArea>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "AppTestSupport.h"
#include "common/LittleEndian.h"
#include "common/Messages.h"
#include "controls/CShadedProgressCtrl.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "files/NetFile.h"
#include "ui/windows/MainFrame.h"
#include "ui/windows/WindowTexts.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A pcap file of `frames` 60-byte frames followed by `empty` empty records.
Bytes DamagedPcap(int frames, int empty) {
  Bytes b(24, 0);
  PutLe32(b.data(), 0xA1B2C3D4);
  PutLe16(b.data() + 4, 2);
  PutLe16(b.data() + 6, 4);
  PutLe32(b.data() + 16, 65535);
  PutLe32(b.data() + 20, 1);
  for (int i = 0; i < frames + empty; ++i) {
    const std::uint32_t length = i < frames ? 60 : 0;
    const std::size_t at = b.size();
    b.resize(at + 16 + length, 0);
    PutLe32(b.data() + at, 1797156000u + std::uint32_t(i));
    PutLe32(b.data() + at + 8, length);
    PutLe32(b.data() + at + 12, length);
  }
  return b;
}

class OpenDamagedWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(apptest::LoadQuietSimDriver());
    frame = apptest::OpenTestFrame(messages);
    ASSERT_TRUE(frame);
    dir = fs::current_path() / ("open-damaged-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    frame.reset();
    platform::UnloadDriver();
    sim::ResetToDefaults();
    fs::remove_all(dir);
  }
  int Windows() const { return int(frame->Mdi()->subWindowList().size()); }

  apptest::Messages messages;
  std::unique_ptr<MainFrame> frame;
  fs::path dir;
};

TEST_F(OpenDamagedWindows, AnEmptyOrAllZeroFileSaysWhyAndOpensNoWindow) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* says;
  };
  const Case cases[] = {
      {"empty.Net", {}, ": not a capture file (the header is incomplete)"},
      {"zeros.Net", Bytes(64 * 1024, 0), ": not a capture file (its header lists no rows)"},
      {"empty-frames.pcap", DamagedPcap(0, 10), ": the file holds no frames: 10 empty frame(s) skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const fs::path path = dir / c.name;
    WriteBytes(path, c.bytes);
    const int before = Windows();
    EXPECT_EQ(frame->OpenPath(QString::fromStdString(path.string())), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(Windows(), before);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, QString::fromStdString(path.string() + c.says));
    EXPECT_EQ(messages[0].second, Qs(kCaptionError));
  }
}

TEST_F(OpenDamagedWindows, TheProgressBarOfALongDamagedFileCountsItsBytes) {
  // Ten frames, then 400,000 empty records to pass over: the bar's range is
  // the file's kilobytes, not the ten rows (the core test shows the reports
  // going on while the records are passed over; the window pumps events at
  // each, at most every 30 ms).
  const fs::path path = dir / "damaged.pcap";
  const Bytes bytes = DamagedPcap(10, 400000);
  WriteBytes(path, bytes);
  int upper = -1;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* bar = frame->findChild<CShadedProgressCtrl*>(QStringLiteral("RowsProgress"))) upper = bar->Upper();
  });
  timer.start();
  CChildFrame* child = frame->OpenPath(QString::fromStdString(path.string()));
  timer.stop();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(upper, int(bytes.size() / 1024));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, QStringLiteral("400000 empty frame(s) skipped"));
}

TEST_F(OpenDamagedWindows, AFilterPageThatCannotBeSavedAtClosingSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the run directory's Config/ to another user";
  ASSERT_EQ(::chown("Config", 65534, 65534), 0);
  frame->close();
  ASSERT_EQ(::chown("Config", 0, 0), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].first.startsWith(QStringLiteral("The settings are not saved: "))) << messages[0].first.toStdString();
  EXPECT_EQ(messages[0].second, Qs(kCaptionError));
}

}  // namespace
}  // namespace tramlet
