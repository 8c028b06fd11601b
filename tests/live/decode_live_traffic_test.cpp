// Fresh traffic of real programs between two network namespaces (made by
// tests/data/decode/make-real-traffic.sh): the decoder's checksum verdicts
// agree with tshark's.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/decode_tshark.h"

namespace tramlet::test {
namespace {

TEST(DecodeLiveTraffic, FreshCaptureVerdictsAgreeWithTshark) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed";
  for (const char* tool : {"ip", "tcpdump", "dnsmasq", "snmpd", "snmpget", "tftp", "curl", "ping", "python3"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  }
  const std::string pcap = testing::TempDir() + "tramlet-live-traffic.pcap";
  const std::string script = std::string(TRAMLET_TEST_DATA) + "/decode/make-real-traffic.sh";
  ASSERT_EQ(std::system(("timeout 60 " + script + " " + pcap + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_GT(CompareWithTshark(pcap), 40);
  std::remove(pcap.c_str());
}

}  // namespace
}  // namespace tramlet::test
