// A pcap file listed in place while tcpdump is still writing it, on a veth
// pair between two namespaces: tcpdump writes its buffer out whenever it
// fills, so the file mostly ends inside a record and grows while it is
// listed. Every listing holds the whole records the file had when opened,
// in order; it ends either at that size (the file grew: said) or, when no
// byte came meanwhile, inside a record that may still be written (said so);
// never damage of another kind, never a crash. Once tcpdump has stopped the
// file lists whole. Needs root and tcpdump; skips elsewhere.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/FileFrames.h"
#include "capture/Workbench.h"
#include "live/capture_netns.h"

extern char** environ;

namespace tramlet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// tcpdump on tltB in the second namespace, writing `path`; stopped (SIGINT,
// then SIGKILL if it lingers) by Stop or when destroyed.
class Tcpdump {
 public:
  Tcpdump(const std::string& ns, const fs::path& path) {
    const std::vector<std::string> args = {"ip", "netns", "exec", ns,   "tcpdump", "-i", live::kIfB,
                                           "-n", "-s",    "0",    "-Z", "root",    "-w", path.string()};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Tcpdump() { Stop(); }
  Tcpdump(const Tcpdump&) = delete;
  Tcpdump& operator=(const Tcpdump&) = delete;
  bool ok() const { return pid_ > 0; }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    const auto end = Clock::now() + 5s;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class FileGrowingLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = live::NetnsUnavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!live::RunQuiet("command -v tcpdump")) GTEST_SKIP() << "needs tcpdump";
    const fs::path old = fs::current_path();
    fs::current_path(TRAMLET_RUN_DIR);
    std::string error;
    ASSERT_TRUE(bench_.Start(error)) << error;
    fs::current_path(old);
    dir_ = fs::path(::testing::TempDir()) / ("file_growing_live_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // One listing of the file as it is now: the pass run whole.
  struct Listing {
    FileFrames::Step step = FileFrames::Step::More;
    std::string error;
    bool grew = false;
    int rows = 0;
    bool inOrder = true;  // the frames' tags go up (tcpdump may miss some)
  };
  Listing List(const fs::path& path) {
    Listing out;
    CaptureWindow window;
    if (bench_.OpenInPlace(path, window, out.error) != Workbench::OpenStatus::Opened || !window.file) {
      out.step = FileFrames::Step::Damaged;
      return out;
    }
    while ((out.step = window.file->IndexMore(4096, window.stats, out.error)) == FileFrames::Step::More) {
    }
    out.grew = window.file->Grew();
    out.rows = window.RowCount();
    for (int k = 0, tag = -1; k < out.rows && out.inOrder; ++k) {
      const int next = live::TagOf(window.Bytes(k).frame());
      out.inOrder = next > tag;
      tag = next;
    }
    EXPECT_FALSE(window.file->Damaged());
    return out;
  }

  Workbench bench_;
  fs::path dir_;
};

TEST_F(FileGrowingLiveTest, AFileTcpdumpIsWritingListsItsWholeRecords) {
  constexpr int kFrames = 30000;
  live::VethPair pair;
  ASSERT_TRUE(pair.ok());
  const fs::path path = dir_ / "writing.pcap";
  Tcpdump tcpdump(pair.nsB, path);
  ASSERT_TRUE(tcpdump.ok());
  live::RawLink sender(pair.nsA, live::kIfA);
  ASSERT_TRUE(sender.ok());
  // The frames, in order, paced so that the file grows for a few seconds.
  // Those sent before tcpdump listens are not in the file.
  const live::TestFrame frame;
  std::atomic<bool> done{false};
  std::thread send([&] {
    for (int i = 0; i < kFrames; ++i) {
      sender.Send(frame.Bytes(std::uint16_t(i)));
      if (i % 100 == 99) std::this_thread::sleep_for(10ms);
    }
    done = true;
  });
  // tcpdump writes the file's header with its first buffer of frames.
  const auto started = Clock::now();
  while (!done && !(fs::exists(path) && fs::file_size(path) >= 24) && Clock::now() - started < 10s)
    std::this_thread::sleep_for(5ms);
  if (done) {
    send.join();
    FAIL() << "tcpdump wrote nothing while the frames were sent";
  }
  int listings = 0, grew = 0, unfinished = 0, previous = 0;
  while (!done) {
    const Listing l = List(path);
    ++listings;
    if (l.step == FileFrames::Step::Damaged) {
      EXPECT_NE(l.error.find("still being written"), std::string::npos) << l.error;
      ++unfinished;
    } else {
      EXPECT_EQ(l.step, FileFrames::Step::End);
      grew += l.grew ? 1 : 0;
    }
    EXPECT_TRUE(l.inOrder) << "listing " << listings;
    EXPECT_GE(l.rows, previous);
    previous = l.rows;
  }
  send.join();
  std::this_thread::sleep_for(300ms);
  tcpdump.Stop();

  const Listing last = List(path);
  EXPECT_EQ(last.step, FileFrames::Step::End) << last.error;
  EXPECT_FALSE(last.grew);
  EXPECT_TRUE(last.inOrder);
  EXPECT_GE(last.rows, previous);
  EXPECT_GT(last.rows, kFrames / 2);  // a loaded machine's tcpdump may drop some
  std::printf("%d listings while tcpdump wrote: %d grew during the pass, %d ended inside a record\n",
              listings, grew, unfinished);
  EXPECT_GT(listings, 1);
}

}  // namespace
}  // namespace tramlet
