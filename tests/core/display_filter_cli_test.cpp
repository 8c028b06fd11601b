// tramlet-cli list -Y and stats -Y: the rows the display filter keeps, with
// their own numbers, from a streamed pcap and from a ".Net" file; a bad
// expression refused before anything is read.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CliRun {
  int status = -1;
  std::string out;
};

// stderr joins stdout when `withErrors`.
CliRun Cli(const std::string& args, bool withErrors = false) {
  const std::string cmd = "cd '" + std::string(TRAMLET_RUN_DIR) + "' && TZ=UTC ./tramlet-cli " + args +
                          (withErrors ? " 2>&1" : " 2>/dev/null");
  CliRun r;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) r.out.append(buf, n);
  r.status = WEXITSTATUS(pclose(p.release()));
  return r;
}

// The first column of each line.
std::string FirstColumns(const std::string& text) {
  std::stringstream ss(text);
  std::string out;
  for (std::string l; std::getline(ss, l);) out += l.substr(0, l.find('\t')) + " ";
  return out;
}

const std::string kPcap = "'" + std::string(TRAMLET_TEST_DATA) + "/decode/real-traffic.pcap'";
const std::string kNet = "'" + std::string(TRAMLET_TEST_DATA) + "/files/mixed.Net'";

TEST(DisplayFilterCli, ListKeepsTheMatchingRowsWithTheirNumbers) {
  CliRun udp = Cli("list -Y 'udp && !dns' " + kPcap);
  ASSERT_EQ(udp.status, 0);
  EXPECT_EQ(FirstColumns(udp.out), "11 12 13 14 15 28 29 ");
  // A kept row is the row of the whole listing, time columns and all.
  CliRun all = Cli("list " + kPcap);
  CliRun one = Cli("list -Y 'frame.number == 12' " + kPcap);
  std::stringstream rows(all.out);
  std::string line;
  for (int k = 0; k < 12; ++k) std::getline(rows, line);
  EXPECT_EQ(one.out, line + "\n");
  // The option may come after the file too; a ".Net" file the same.
  EXPECT_EQ(FirstColumns(Cli("list " + kNet + " -Y 'arp || summary contains \"DNS\"'").out), "1 2 3 4 5 ");
  EXPECT_EQ(Cli("list -Y 'frame.number > 100000' " + kPcap).out, "");
  // A TFTP transfer is followed from its request to the server's new port.
  EXPECT_EQ(FirstColumns(Cli("list -Y tftp " + kPcap).out), "13 14 15 ");
}

TEST(DisplayFilterCli, StatsCountOnlyTheKeptRows) {
  // Only the UDP rows' protocols, from a stream and from a ".Net" file.
  CliRun pcap = Cli("stats -Y udp " + kPcap + " protocols");
  ASSERT_EQ(pcap.status, 0);
  EXPECT_EQ(pcap.out.find("TCP"), std::string::npos) << pcap.out;
  EXPECT_NE(pcap.out.find("DNS\t2\t"), std::string::npos) << pcap.out;
  CliRun net = Cli("stats -Y 'udp.port == 53' " + kNet + " protocols");
  ASSERT_EQ(net.status, 0);
  EXPECT_EQ(net.out, "DNS\t2\t166\n");
  CliRun ports = Cli("stats -Y 'udp.port == 53' " + kNet + " ports");
  EXPECT_EQ(ports.out.find("\n80\t"), std::string::npos) << ports.out;
}

TEST(DisplayFilterCli, BadExpressionsAreRefusedWithThePlace) {
  CliRun bad = Cli("list -Y 'ip.addr == 10.0.0.0/33' " + kPcap, true);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out,
            "tramlet-cli: bad display filter: 10.0.0.0/33: the network length after / must be 0 to 32\n"
            "  ip.addr == 10.0.0.0/33\n"
            "             ^~~~~~~~~~~\n");
  EXPECT_EQ(Cli("list " + kPcap + " -Y", true).status, 2);
  EXPECT_EQ(Cli("stats -Y 'tcp &&' " + kPcap + " hosts", true).status, 2);
  EXPECT_EQ(Cli("list -Y tcp -Y udp " + kPcap, true).status, 2);
  // Refused before the file is read: a missing file is not reported.
  CliRun missing = Cli("list -Y 'tcp ==' /nonexistent.pcap", true);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out.find("nonexistent"), std::string::npos) << missing.out;
}

}  // namespace
