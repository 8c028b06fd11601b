// tramlet-cli capture and send on the simulated adapters (TRAMLET_BACKEND=sim,
// no root needed): the saved files, the receive mode and the filter files in
// force, a pcap output written while the capture runs, and the command-line
// errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "filter/FilterFiles.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string err;
};

class CaptureCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tramlet-capture-cli-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Config");
    fs::create_directory_symlink(fs::path(TRAMLET_RUN_DIR) / "Protocol", dir / "Protocol");
    fs::copy_file(fs::path(TRAMLET_RUN_DIR) / "Config" / "Tramlet.sys", dir / "Config" / "Tramlet.sys");
  }
  void TearDown() override { fs::remove_all(dir); }

  // timeout: the options of timeout(1) that bound the run.
  RunResult Cli(const std::string& args, const std::string& timeout = "30") {
    const std::string errFile = (dir / "stderr.txt").string();
    const std::string command = "TRAMLET_BACKEND=sim timeout " + timeout + " " + std::string(TRAMLET_RUN_DIR) +
                                "/tramlet-cli -C " + dir.string() + " " + args + " 2>" + errFile;
    RunResult r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
  }
  std::vector<std::vector<std::uint8_t>> NetFrames(const fs::path& path) {
    NetFileReader reader;
    std::string error;
    EXPECT_EQ(reader.Open(path, error), NetFileReader::Status::Ok) << error;
    std::vector<std::vector<std::uint8_t>> frames;
    NetRecord record;
    while (reader.Next(record)) {
      auto bytes = record.area.first(std::size_t(record.length));
      frames.emplace_back(bytes.begin(), bytes.end());
    }
    return frames;
  }
  // Frames of a pcap file up to its end or to damage (a record cut short).
  static int PcapFrames(const fs::path& path) {
    PcapReader reader;
    std::string error;
    EXPECT_TRUE(reader.Open(path, error)) << error;
    PcapFrame frame;
    int n = 0;
    while (reader.Next(frame, error) == PcapReader::Result::Frame) ++n;
    return n;
  }
  fs::path dir;
};

TEST_F(CaptureCliTest, CapturesCountFramesAndSavesEveryRow) {
  const fs::path net = dir / "out.Net";
  RunResult r = Cli("capture -i sim0 -c 25 -w " + net.string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Total Frames = 25"), std::string::npos) << r.err;
  EXPECT_EQ(NetFrames(net).size(), 25u);

  const fs::path pcap = dir / "out.pcapng";
  r = Cli("capture -i 1 -c 4 -w " + pcap.string());
  ASSERT_EQ(r.status, 0) << r.err;
  PcapReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(pcap, error)) << error;
  PcapFrame frame;
  int n = 0;
  while (reader.Next(frame, error) == PcapReader::Result::Frame) ++n;
  EXPECT_EQ(n, 4);
}

TEST_F(CaptureCliTest, ReceiveModeAndTheFilterFilesDecideWhatIsKept) {
  // Local frames only, and only those with port 53 either way.
  CaptureFilter filter;
  filter.List(kFilterListPort)[0] = {"i", "<-->", "53"};
  ASSERT_TRUE(SaveFilterFiles(dir / "Config", filter));
  const fs::path net = dir / "dns.Net";
  RunResult r = Cli("capture -i sim0 -m local,broadcast -c 5 -t 20 -w " + net.string());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto frames = NetFrames(net);
  ASSERT_FALSE(frames.empty());
  const std::uint8_t sim0[6] = {0x02, 0x54, 0x52, 0x4D, 0x00, 0x01};
  for (const auto& f : frames) {
    ASSERT_GE(f.size(), 38u);
    const bool toUs = std::equal(sim0, sim0 + 6, f.begin());
    const bool broadcast = std::all_of(f.begin(), f.begin() + 6, [](auto b) { return b == 0xFF; });
    EXPECT_TRUE(toUs || broadcast);
    EXPECT_EQ(f[12] << 8 | f[13], 0x0800);
    EXPECT_TRUE((f[34] << 8 | f[35]) == 53 || (f[36] << 8 | f[37]) == 53);
  }
}

// The pcap output is written as frames are kept: a capture killed outright
// leaves the frames it had, and one stopped by SIGTERM ends as Ctrl-C does,
// with the frame count and a whole file.
TEST_F(CaptureCliTest, PcapOutputIsWrittenWhileTheCaptureRuns) {
  const fs::path killed = dir / "killed.pcap";
  RunResult r = Cli("capture -i sim0 -w " + killed.string(), "-s KILL 2");
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
  ASSERT_TRUE(fs::exists(killed));
  EXPECT_GT(PcapFrames(killed), 10);

  const fs::path stopped = dir / "stopped.pcapng";
  r = Cli("capture -i sim0 -w " + stopped.string(), "--preserve-status -s TERM 2");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t at = r.err.find("Frames kept = ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const int kept = std::stoi(r.err.substr(at + 14));
  EXPECT_GT(kept, 10);
  EXPECT_EQ(PcapFrames(stopped), kept);
}

// The counters: once a second with --progress, and at the end, one per line;
// the frames past the count are taken but not stored, and the simulated link
// loses none (so no warning).
TEST_F(CaptureCliTest, CountersOnceASecondAndAtTheEnd) {
  const fs::path pcap = dir / "counted.pcap";
  RunResult r = Cli("capture -i sim0 -t 2.3 --progress -w " + pcap.string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\r1 s: Received = "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\r2 s: Received = "), std::string::npos) << r.err;
  const auto value = [&](const std::string& label) -> long long {
    const std::size_t at = r.err.find("\n" + label + " = ");
    if (at == std::string::npos) {
      ADD_FAILURE() << label << " missing: " << r.err;
      return -1;
    }
    return std::stoll(r.err.substr(at + label.size() + 4));
  };
  const long long kept = value("Frames kept");
  EXPECT_GT(kept, 100);
  EXPECT_EQ(PcapFrames(pcap), kept);
  EXPECT_GE(value("Frames received"),
            kept + value("Frames dropped by the conditions") + value("Frames not stored"));
  EXPECT_EQ(value("Frames dropped by the kernel"), 0);
  EXPECT_EQ(value("Frames dropped by the interface"), 0);
  EXPECT_EQ(r.err.find("Warning:"), std::string::npos) << r.err;

  r = Cli("capture -i sim0 -c 3 -w " + (dir / "three.Net").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(value("Frames kept"), 3);
  EXPECT_EQ(r.err.find("s: Received = "), std::string::npos) << "no --progress, no lines: " << r.err;
}

TEST_F(CaptureCliTest, SendRunsThePassesOfAFile) {
  const fs::path net = dir / "few.Net";
  ASSERT_EQ(Cli("capture -i sim0 -c 3 -w " + net.string()).status, 0);
  RunResult r = Cli("send -i sim0 " + net.string() + " --passes 2 --pause 0.01");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("傳送次數 = 2"), std::string::npos) << r.err;
}

TEST_F(CaptureCliTest, CommandLineErrors) {
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {"capture -i sim0", 2},
      {"capture -w x.Net", 2},
      {"capture -i sim0 -c 0 -w x.Net", 2},
      {"capture -i sim0 -c 99999999999999999999 -w x.Net", 2},
      {"capture -i sim0 -c 1e3 -w x.Net", 2},
      {"capture -i sim0 -m everything -w x.Net", 2},
      {"capture -i sim0 -w x.txt", 2},
      {"capture -i sim0 --progress 1 -w x.Net", 2},
      {"capture -i nosuch -c 1 -w x.Net", 1},
      {"send -i sim0", 2},
      {"send -i sim0 x.Net --passes 2 --continuous", 2},
      {"send -i sim0 x.Net --pause -1", 2},
      {"send -i sim0 missing.Net", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Cli(c.args).status, c.status) << c.args;
}

}  // namespace
}  // namespace tramlet
