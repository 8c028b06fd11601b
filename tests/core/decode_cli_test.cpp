// tramlet-cli decode and select on the real-traffic capture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The result of one command-line run: the exit code that WEXITSTATUS takes from the wait status,
// and everything the command wrote to stdout.
struct CliRun {
  int status = -1;
  std::string out;
};

CliRun Cli(const std::string& args) {
  // The command runs in the run directory with TZ=UTC, so times such as 19:52:38.803 do not depend
  // on the host's zone. Stderr is discarded, so out holds stdout only. The shell receives args
  // unquoted, which is why kFile carries its own quotes.
  const std::string cmd = "cd '" + std::string(TRAMLET_RUN_DIR) + "' && TZ=UTC ./tramlet-cli " + args + " 2>/dev/null";
  CliRun r;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) r.out.append(buf, n);
  // release() hands the stream to this pclose, so the unique_ptr deleter never closes it a second
  // time.
  r.status = WEXITSTATUS(pclose(p.release()));
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

// The single quotes keep a path containing spaces as one shell word.
const std::string kFile = "'" + std::string(TRAMLET_TEST_DATA) + "/decode/real-traffic.pcap'";

TEST(DecodeCli, DecodePrintsTheTreeIndentedAndSelectItsRanges) {
  // No. 9 is the DNS query of the capture.
  CliRun d = Cli("decode " + kFile + " 9");
  ASSERT_EQ(d.status, 0);
  const auto lines = Lines(d.out);
  ASSERT_GT(lines.size(), 50u);
  EXPECT_EQ(lines[0], "DLC:   ------ DLC Header ------");
  EXPECT_EQ(lines[2], "  DLC:  Frame 9 arrived at 19:52:38.803; frame size is 76 bytes.");
  EXPECT_EQ(lines[7], "IP:   ------ IP frame ------");
  int name = 0;
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (lines[k].starts_with("  DNS: Name = ")) name = int(k) + 1;
  ASSERT_GT(name, 0);
  EXPECT_EQ(Cli("select " + kFile + " 9 " + std::to_string(name)).out, "54\t72\n");
  EXPECT_EQ(Cli("select " + kFile + " 9 1").out, "0\t14\n");   // the header line, chosen with the mouse
  EXPECT_EQ(Cli("select " + kFile + " 9 5").out, "6\t12\n");   // the source line
  CliRun none = Cli("select " + kFile + " 9 2");                  // "DLC:" selects nothing
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
}

// Unparsable or missing numbers exit with 2, while a frame or line that is not there exits with 1.
// Frame 0 also gives 1, so frames are counted from 1.
TEST(DecodeCli, BadNumbersAndMissingFrames) {
  EXPECT_EQ(Cli("decode " + kFile + " x").status, 2);
  EXPECT_EQ(Cli("decode " + kFile).status, 2);
  EXPECT_EQ(Cli("select " + kFile + " 9 -1").status, 2);
  EXPECT_EQ(Cli("decode " + kFile + " 999").status, 1);
  EXPECT_EQ(Cli("decode " + kFile + " 0").status, 1);
  EXPECT_EQ(Cli("select " + kFile + " 9 9999").status, 1);
  EXPECT_EQ(Cli("decode /nonexistent.pcap 1").status, 1);
}

}  // namespace
