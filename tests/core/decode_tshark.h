// Checksum verdicts of the decode tree next to tshark's, frame by frame, for
// a pcap file: the IP, ICMP, IGMP, TCP and UDP checksums.
#pragma once

#include <pcap/pcap.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/decode_fixture.h"

namespace tramlet::test {

// 0 bad, 1 good, 2 not verified, -1 no such checksum (tshark's status values).
struct Verdicts {
  int ipHeaderLength = 0;
  std::map<std::string, int> status;  // "ip", "icmp", "igmp", "tcp", "udp"
};

inline bool HaveTshark() { return std::system("tshark -v >/dev/null 2>&1") == 0; }

inline std::vector<Verdicts> TsharkVerdicts(const std::string& pcap) {
  const std::string cmd = "tshark -r '" + pcap +
                          "' -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE "
                          "-T fields -E separator=, -e ip.hdr_len -e ip.checksum.status -e icmp.checksum.status "
                          "-e igmp.checksum.status -e tcp.checksum.status -e udp.checksum.status 2>/dev/null";
  std::vector<Verdicts> out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  char line[512];
  const char* names[] = {"ip", "icmp", "igmp", "tcp", "udp"};
  while (std::fgets(line, sizeof line, p.get())) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, ',')) cols.push_back(c);
    cols.resize(6);
    Verdicts v;
    v.ipHeaderLength = cols[0].empty() ? 0 : std::stoi(cols[0]);
    for (int k = 0; k < 5; ++k) {
      std::string s = cols[std::size_t(k + 1)];
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      v.status[names[k]] = s.empty() ? -1 : std::stoi(s);
    }
    out.push_back(v);
  }
  return out;
}

inline std::vector<Bytes> ReadPcap(const std::string& path) {
  std::vector<Bytes> frames;
  char err[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(path.c_str(), err);
  if (!p) return frames;
  pcap_pkthdr* h;
  const u_char* data;
  while (pcap_next_ex(p, &h, &data) == 1) frames.emplace_back(data, data + std::min<bpf_u_int32>(h->caplen, 1514));
  pcap_close(p);
  return frames;
}

// Our verdict for a protocol's checksum line: 1 "(Correct)", 0 "(CRC
// Error", 2 shown plain, -1 no such line.
inline int OurVerdict(const std::vector<DecodedLine>& lines, const std::string& name) {
  for (const DecodedLine& l : lines) {
    if (!l.text.starts_with(name + ": ") || l.text.find("CheckSum = ") == std::string::npos) continue;
    if (l.text.find("(Correct)") != std::string::npos) return 1;
    if (l.text.find("(CRC Error") != std::string::npos) return 0;
    return 2;
  }
  return -1;
}

// Lists and decodes every frame; for each frame with a 20-byte IP header,
// every checksum tshark verified must get the same verdict from us. Returns
// the number of verdicts compared; frames with IP options go to `withOptions`.
inline int CompareWithTshark(const std::string& pcap, std::vector<std::string>* withOptions = nullptr) {
  const std::vector<Verdicts> theirs = TsharkVerdicts(pcap);
  const std::vector<Bytes> frames = ReadPcap(pcap);
  EXPECT_EQ(theirs.size(), frames.size());
  DecodeFixture fx;
  std::vector<int> rows;
  for (const Bytes& f : frames) rows.push_back(fx.List(f));
  int compared = 0;
  for (std::size_t i = 0; i < frames.size() && i < theirs.size(); ++i) {
    const auto lines = fx.Select(rows[i]);
    if (theirs[i].ipHeaderLength != 20) {
      if (theirs[i].ipHeaderLength > 20 && withOptions)
        withOptions->push_back("No. " + std::to_string(i + 1) + ": IP " + std::to_string(OurVerdict(lines, "IP")));
      continue;
    }
    for (const auto& [name, status] : theirs[i].status) {
      if (status != 0 && status != 1) continue;
      std::string upper = name;
      for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(OurVerdict(lines, upper), status) << pcap << " No. " << i + 1 << " " << upper;
      ++compared;
    }
  }
  return compared;
}

}  // namespace tramlet::test
