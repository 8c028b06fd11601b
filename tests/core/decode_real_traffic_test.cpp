// Checksum verdicts on traffic of real programs (tests/data/decode/
// real-traffic.pcap, made by make-real-traffic.sh) agree with tshark's.
#include <gtest/gtest.h>

#include "core/decode_tshark.h"

namespace tramlet::test {
namespace {

const std::string kRealTraffic = std::string(TRAMLET_TEST_DATA) + "/decode/real-traffic.pcap";

TEST(DecodeRealTraffic, ChecksumVerdictsAgreeWithTshark) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed";
  std::vector<std::string> withOptions;
  EXPECT_GE(CompareWithTshark(kRealTraffic, &withOptions), 40);
  // The IGMP reports carry a router alert option (a 24-byte IP header): the
  // fixed 20-byte header rule checks the wrong bytes there.
  EXPECT_FALSE(withOptions.empty());
}

TEST(DecodeRealTraffic, DamagedChecksumsAreSeenByBoth) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed";
  // Flip one payload byte of every frame with a 20-byte IP header and write
  // the frames back: tshark and the decoder must both call the transport
  // checksums bad now.
  std::vector<Bytes> frames = ReadPcap(kRealTraffic);
  ASSERT_FALSE(frames.empty());
  const std::string path = testing::TempDir() + "tramlet-damaged.pcap";
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
  ASSERT_NE(d, nullptr);
  for (Bytes& f : frames) {
    if (f.size() > 44 && f[12] == 0x08 && f[13] == 0x00 && f[14] == 0x45) f[f.size() - 1] ^= 0x01;
    pcap_pkthdr h{};
    h.caplen = h.len = bpf_u_int32(f.size());
    pcap_dump(reinterpret_cast<u_char*>(d), &h, f.data());
  }
  pcap_dump_close(d);
  pcap_close(dead);
  EXPECT_GE(CompareWithTshark(path), 40);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tramlet::test
