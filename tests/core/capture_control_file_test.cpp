// Keeping every frame of a capture in a file, on the simulated adapters: the
// file holds exactly the frames the capture kept (past the ring's 2048 too,
// and not those a pause leaves out), its name comes from the start time and
// never takes an existing file, it is created 0600, a Start whose file cannot
// be made starts nothing, and a full disk stops the writing with a reason
// while the capture goes on into the ring. Part of the thread-sanitizer set.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "capture/CaptureControl.h"
#include "decode/summary/RowBuilder.h"
#include "driver/platform/Driver.h"
#include "driver/platform/SimNetwork.h"
#include "files/PcapFile.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A frame to sim0 of `length` bytes with a tag at byte 60.
Bytes TaggedFrame(std::uint16_t tag, std::size_t length = 64) {
  Bytes f(length, 0);
  const std::uint8_t dst[6] = {0x02, 0x54, 0x52, 0x4D, 0x00, 0x01};
  std::copy(dst, dst + 6, f.begin());
  f[6] = 0x02, f[11] = 0x10;
  f[12] = 0x08, f[13] = 0x06;
  f[60] = std::uint8_t(tag >> 8), f[61] = std::uint8_t(tag);
  return f;
}

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Every frame of a pcap or pcapng file; `clean` says whether it read to its
// end without damage (without it, damage fails the test).
std::vector<Bytes> FileFrames(const fs::path& path, bool* clean = nullptr) {
  std::vector<Bytes> frames;
  PcapReader reader;
  std::string error;
  if (!reader.Open(path, error)) {
    ADD_FAILURE() << error;
    return frames;
  }
  PcapFrame f;
  PcapReader::Result r;
  while ((r = reader.Next(f, error)) == PcapReader::Result::Frame)
    frames.emplace_back(f.bytes.begin(), f.bytes.end());
  if (clean) *clean = r == PcapReader::Result::End;
  else EXPECT_EQ(r, PcapReader::Result::End) << error;
  return frames;
}

std::vector<Bytes> RowFrames(const CaptureWindow& w) {
  std::vector<Bytes> out;
  for (int pos = 0; pos < w.RowCount(); ++pos) {
    const std::span<const std::uint8_t> f = w.Bytes(w.FrameIndexAt(pos)).frame();
    out.emplace_back(f.begin(), f.end());
  }
  return out;
}

class CaptureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          ("capture_file_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
           "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void Configure(double framesPerSecond = 0, bool generate = false, bool failOpen = false) {
    auto adapters = sim::DefaultAdapters();
    for (auto& a : adapters) {
      a.generate = generate;
      a.framesPerSecond = framesPerSecond;
    }
    adapters[0].failOpen = failOpen;
    sim::Configure(adapters);
    ASSERT_TRUE(platform::LoadDriver("sim"));
    control.SetMessageSink([this](std::string_view text, std::string_view caption) {
      std::lock_guard lock(mutex);
      messages.emplace_back(std::string(text), std::string(caption));
    });
    ASSERT_TRUE(control.EnumerateAdapters());
    control.SelectAdapter(0);
  }
  void TearDown() override {
    if (control.AdapterOpen()) control.StopAndDisplay();
    platform::UnloadDriver();
    sim::ResetToDefaults();
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    fs::remove_all(dir);
  }
  bool StartInto(CaptureWindow& window) {
    return control.Start([&window] { return &window; });
  }
  void Inject(int from, int to, std::size_t length = 64) {
    for (int t = from; t < to; ++t) sim::Inject("sim0", TaggedFrame(std::uint16_t(t), length));
  }
  std::vector<std::pair<std::string, std::string>> Messages() {
    std::lock_guard lock(mutex);
    return messages;
  }
  bool MountSmallDisk(const char* size) {
    if (::geteuid() != 0) return false;
    const std::string options = std::string("size=") + size + ",mode=0755";
    mounted = ::mount("tramlet-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    return mounted;
  }

  fs::path dir;
  bool mounted = false;
  ProtocolTree tree;
  RowBuilder rows{tree};
  CaptureStore store;
  CaptureFilter filter;
  CaptureControl control{store, rows, tree, filter};
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> messages;
  CaptureWindow w;
};

TEST_F(CaptureFileTest, OffByDefault) {
  Configure();
  EXPECT_TRUE(control.KeepFolder().empty());
  ASSERT_TRUE(StartInto(w));
  Inject(0, 5);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 5; }));
  control.StopAndDisplay();
  EXPECT_TRUE(control.FileStatus().path.empty());
  EXPECT_TRUE(fs::is_empty(dir));
}

// The file holds the frames the window lists, byte for byte, in order; it is
// named after the start time, created 0600, and in place while the capture
// runs (a reader of the file sees the frames of the last moments).
TEST_F(CaptureFileTest, TheFileHoldsEveryFrameKeptAndTheWindowListsTheSame) {
  Configure();
  control.SetKeepFolder(dir);
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(StartInto(w));
  const CaptureFileStatus running = control.FileStatus();
  ASSERT_FALSE(running.path.empty());
  EXPECT_EQ(running.path.parent_path(), dir);
  EXPECT_TRUE(
      std::regex_match(running.path.filename().string(), std::regex(R"(tramlet-\d{8}-\d{6}\.pcapng)")))
      << running.path;
  const std::string expected = KeptCaptureFileName(before);
  const std::string after = KeptCaptureFileName(std::chrono::system_clock::now());
  EXPECT_TRUE(running.path.filename() == expected || running.path.filename() == after) << running.path;

  Inject(0, 300);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 300; }));
  // Handed to the file within a flush interval, before any stop.
  bool clean = false;
  ASSERT_TRUE(WaitFor([&] { return FileFrames(running.path, &clean).size() == 300 && clean; }));
  Inject(300, 310);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 310; }));
  control.StopAndDisplay();

  const CaptureFileStatus done = control.FileStatus();
  EXPECT_EQ(done.path, running.path);
  EXPECT_EQ(done.frames, 310);
  EXPECT_FALSE(done.Failed()) << done.error;
  struct stat st {};
  ASSERT_EQ(::stat(done.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FileFrames(done.path), RowFrames(w));
  // Nothing else was left in the folder (no temporary).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Past the ring: the window lists the last 2048, the file every frame kept.
TEST_F(CaptureFileTest, FramesPastTheRingAreAllInTheFile) {
  Configure();
  control.SetKeepFolder(dir);
  ASSERT_TRUE(StartInto(w));
  Inject(0, 5000);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 5000; }));
  control.StopAndDisplay();
  const std::vector<Bytes> file = FileFrames(control.FileStatus().path);
  ASSERT_EQ(file.size(), 5000u);
  for (std::size_t i = 0; i < file.size(); ++i) ASSERT_EQ(file[i], TaggedFrame(std::uint16_t(i))) << i;
  const std::vector<Bytes> listed = RowFrames(w);
  ASSERT_EQ(listed.size(), 2048u);
  EXPECT_TRUE(std::equal(listed.begin(), listed.end(), file.end() - 2048));
}

// Frames a pause leaves out (the one in hand when it begins, those taken
// while paused) are not kept, so not in the file; after the resume they are.
TEST_F(CaptureFileTest, FramesAPauseLeavesOutAreNotInTheFile) {
  Configure();
  control.SetKeepFolder(dir);
  ASSERT_TRUE(StartInto(w));
  Inject(0, 3);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 3; }));
  control.Pause();
  Inject(100, 103);  // the first is the paused pass's frame; the rest wait
  std::this_thread::sleep_for(300ms);
  control.Pause();
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 5; }));
  control.Pause();
  std::this_thread::sleep_for(1200ms);  // past a read's wait: the reader waits in the pause
  Inject(200, 202);
  std::this_thread::sleep_for(100ms);
  control.Pause();
  Inject(3, 6);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 10; }));
  control.StopAndDisplay();

  const std::vector<Bytes> file = FileFrames(control.FileStatus().path);
  EXPECT_EQ(file, RowFrames(w));
  std::vector<int> tags;
  for (const Bytes& f : file) tags.push_back(f[60] << 8 | f[61]);
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 101, 102, 200, 201, 3, 4, 5}));
  EXPECT_EQ(control.FileStatus().frames, 10);
}

// The frame limit (tramlet-cli -c) keeps the rest out of the file too.
TEST_F(CaptureFileTest, FramesPastTheLimitAreNotInTheFile) {
  Configure();
  control.SetKeepFolder(dir);
  control.SetFrameLimit(7);
  ASSERT_TRUE(StartInto(w));
  Inject(0, 20);
  ASSERT_TRUE(WaitFor([&] { return control.Counters().notStored == 13; }));
  control.StopAndDisplay();
  EXPECT_EQ(FileFrames(control.FileStatus().path).size(), 7u);
}

// Names: a second file of the same second gets "-2", and so on; a name that
// is taken, even by a link, is passed over and never followed.
TEST_F(CaptureFileTest, NamesNeverTakeAnExistingFile) {
  const auto at = std::chrono::system_clock::from_time_t(1797156000);
  const std::string first = KeptCaptureFileName(at);
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(tramlet-\d{8}-\d{6}\.pcapng)"))) << first;
  EXPECT_EQ(KeptCaptureFileName(at, 2), first.substr(0, first.size() - 7) + "-2.pcapng");

  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, dir / first);  // a link where the first name goes
  CaptureFileOutput a, b;
  std::string error;
  ASSERT_TRUE(a.CreateInFolder(dir, at, error)) << error;
  ASSERT_TRUE(b.CreateInFolder(dir, at, error)) << error;
  a.Publish();
  b.Publish();
  EXPECT_EQ(a.Status().path, dir / KeptCaptureFileName(at, 2));
  EXPECT_EQ(b.Status().path, dir / KeptCaptureFileName(at, 3));
  a.Close();
  b.Close();
  EXPECT_TRUE(fs::is_symlink(dir / first));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(FileFrames(dir / KeptCaptureFileName(at, 2)).empty());
}

// A Start whose file cannot be made starts nothing and says why; a Start
// whose adapter cannot be opened leaves no file behind.
TEST_F(CaptureFileTest, StartFailuresLeaveNoCaptureAndNoFile) {
  Configure(0, false, /*failOpen=*/true);
  control.SetKeepFolder(dir / "missing");
  EXPECT_FALSE(StartInto(w));
  EXPECT_FALSE(control.AdapterOpen());
  EXPECT_TRUE(control.Flags().start);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].second, kCaptionError);
  EXPECT_EQ(Messages()[0].first.rfind(kCaptureFileCreateFailedMessage, 0), 0u) << Messages()[0].first;
  EXPECT_NE(Messages()[0].first.find((dir / "missing").string()), std::string::npos);

  control.SetKeepFolder(dir);
  EXPECT_FALSE(StartInto(w));  // the adapter fails to open
  EXPECT_TRUE(control.FileStatus().path.empty());
  EXPECT_TRUE(fs::is_empty(dir));
}

// A full disk: the writing stops with its reason, the file is cut back to
// its last whole frame (it reads to its end without damage) and holds the
// first frames kept; the capture goes on into the ring.
TEST_F(CaptureFileTest, AFullDiskStopsTheWritingAndTheCaptureGoesOn) {
  if (!MountSmallDisk("192k")) GTEST_SKIP() << "needs root to mount a small tmpfs (a disk that fills up)";
  Configure();
  control.SetKeepFolder(dir);
  ASSERT_TRUE(StartInto(w));
  Inject(0, 400, 1000);  // 400 kB: more than the disk holds
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 400; }));
  ASSERT_TRUE(WaitFor([&] { return control.FileStatus().Failed(); }));
  const CaptureFileStatus failed = control.FileStatus();
  EXPECT_NE(failed.error.find("No space left on device"), std::string::npos) << failed.error;
  EXPECT_NE(failed.error.find(failed.path.string()), std::string::npos) << failed.error;
  EXPECT_GT(failed.frames, 0);
  EXPECT_LT(failed.frames, 400);
  // The capture goes on.
  EXPECT_TRUE(control.ReaderRunning());
  Inject(400, 450, 100);
  ASSERT_TRUE(WaitFor([&] { return control.FramesKept() == 450; }));
  control.StopAndDisplay();
  ASSERT_EQ(w.RowCount(), 450);
  EXPECT_EQ(control.FileStatus().frames, failed.frames);
  EXPECT_EQ(control.FileStatus().error, failed.error);

  bool clean = false;
  const std::vector<Bytes> file = FileFrames(failed.path, &clean);
  EXPECT_TRUE(clean);
  ASSERT_EQ(file.size(), std::size_t(failed.frames));
  const std::vector<Bytes> listed = RowFrames(w);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), listed.begin()));
}

}  // namespace
}  // namespace tramlet
