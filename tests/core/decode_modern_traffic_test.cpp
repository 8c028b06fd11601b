// Rows and decodes of a modern Linux host's traffic next to tshark's decode
// of the same frames, frame by frame: tests/data/decode/modern-traffic.pcap
// (TCP with timestamps over IPv4 and IPv6, FTP, IGMP with router alert, ICMPv6
// neighbour discovery and MLD, fragmented echoes, STP's TCN, PPPoE LCP/IPCP,
// VLAN tags) and desktop-mix.pcap (a desktop's mix: downloads in 1448-byte
// segments, DNS, ARP, ICMP, IPv6, tags), both made by make-modern-traffic.sh.
// Every mismatch is reported with its frame number.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/decode_tshark.h"

namespace tramlet::test {
namespace {

// A capture listed and decoded by both: tshark's decode and our rows.
class Capture {
 public:
  explicit Capture(std::string path) : path_(std::move(path)) {
    theirs_ = TsharkDecode(path_);
    for (const Bytes& f : ReadPcap(path_)) ours_.List(f);
  }
  std::size_t Count() const { return ours_.rows.size(); }
  std::size_t TsharkCount() const { return theirs_.size(); }
  const TsharkFrame& Theirs(std::size_t i) const { return theirs_[i]; }
  const FrameRow& Row(std::size_t i) const { return ours_.rows[i]; }
  const RowFacts& Facts(std::size_t i) const { return ours_.facts[i]; }
  std::vector<DecodedLine> Lines(std::size_t i) { return ours_.Select(int(i)); }

 private:
  std::string path_;
  std::vector<TsharkFrame> theirs_;
  ListedFrames ours_;
};

// Each capture is read once for all the tests.
Capture& Load(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Capture>> loaded;
  std::unique_ptr<Capture>& c = loaded[name];
  if (!c) c = std::make_unique<Capture>(std::string(TRAMLET_TEST_DATA) + "/decode/" + name);
  return *c;
}

std::string No(std::size_t i) { return "No. " + std::to_string(i + 1) + ": "; }

// A fragment after the first: tshark decodes no upper layer there.
bool LaterFragment(const TsharkFrame& t) {
  return t.Number("ip.frag_offset") > 0 || t.Number("ipv6.fraghdr.offset") > 0;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int CheckAddressColumnsHoldTsharksAddresses(Capture& c) {
  int compared = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const TsharkFrame& t = c.Theirs(i);
    std::string src = t.Show("ip.src"), dst = t.Show("ip.dst");
    if (src.empty()) src = t.Show("ipv6.src"), dst = t.Show("ipv6.dst");
    std::string source = c.Row(i).source, dest = c.Row(i).dest;
    if (src.empty()) {
      // ARP, BPDUs and PPP control frames: the MAC addresses.
      src = t.Show("eth.src"), dst = t.Show("eth.dst");
      for (std::string* s : {&source, &dest})
        for (char& c : *s) c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(source, src) << No(i) << c.Row(i).summary;
    EXPECT_EQ(dest, dst) << No(i) << c.Row(i).summary;
    ++compared;
  }
  return compared;
}

// The statistics facts: an IPv4 or IPv6 frame is an IP row with the upper
// layer's protocol (after IPv6's extension headers); PPP control frames,
// ARP and BPDUs are not.
int CheckRowFactsOfIp(Capture& c) {
  int compared = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const TsharkFrame& t = c.Theirs(i);
    long long protocol = t.Number("ip.proto");
    for (const char* next : {"ipv6.nxt", "ipv6.hopopts.nxt", "ipv6.fraghdr.nxt"})
      if (t.Has(next)) protocol = t.Number(next);
    EXPECT_EQ(c.Facts(i).ip, protocol >= 0) << No(i) << c.Row(i).summary;
    if (protocol >= 0) {
      EXPECT_EQ(int(c.Facts(i).ipProtocol), protocol) << No(i) << c.Row(i).summary;
    }
    ++compared;
  }
  return compared;
}

// Ports in the statistics facts and in the TCP and UDP decode lines.
int CheckPortsAgreeWithTshark(Capture& c) {
  int compared = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const TsharkFrame& t = c.Theirs(i);
    for (const std::string proto : {"tcp", "udp"}) {
      if (!t.Has(proto + ".srcport") || LaterFragment(t)) continue;
      const std::string sport = t.Show(proto + ".srcport"), dport = t.Show(proto + ".dstport");
      EXPECT_EQ(c.Facts(i).sourcePort, sport) << No(i) << c.Row(i).summary;
      EXPECT_EQ(c.Facts(i).destPort, dport) << No(i) << c.Row(i).summary;
      const auto lines = c.Lines(i);
      const std::string name = proto == "tcp" ? "TCP" : "UDP";
      EXPECT_TRUE(LineStarting(lines, name + ": Source Port = " + sport + ","))
          << No(i) << "no \"" << name << ": Source Port = " << sport << "\" line";
      EXPECT_TRUE(LineStarting(lines, name + ": Destination Port = " + dport + ","))
          << No(i) << "no \"" << name << ": Destination Port = " << dport << "\" line";
      ++compared;
    }
  }
  return compared;
}

// Sequence and acknowledgement numbers, flags and the header length in the
// "TCP: ..." decode lines; the TCP summary line carries the same numbers, and
// a segment without payload (SYN, pure ACK, FIN) is a TCP line whatever its
// options.
int CheckTcpNumbersAndFlagsAgreeWithTshark(Capture& c) {
  int compared = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const TsharkFrame& t = c.Theirs(i);
    if (!t.Has("tcp.seq_raw")) continue;
    const std::string seq = t.Show("tcp.seq_raw"), ack = t.Show("tcp.ack_raw");
    const long long flags = t.Number("tcp.flags");
    const auto lines = c.Lines(i);
    const std::string expected[] = {
        "TCP: Sequence Number = " + seq + ",",
        "TCP: Acknowledgement Number = " + ack + ",",
        "TCP: Data Offset = " + std::to_string(t.Number("tcp.hdr_len") / 4) + ",",
        "TCP: Flags = " + std::to_string(flags & 0xFF) + ",",
    };
    for (const std::string& e : expected) EXPECT_TRUE(LineStarting(lines, e)) << No(i) << "no \"" << e << "\" line";
    const std::string& summary = c.Row(i).summary;
    if (t.Number("tcp.len") == 0) {
      EXPECT_TRUE(summary.starts_with("TCP: S-port = ")) << No(i) << "a segment without payload: " << summary;
    }
    if (summary.starts_with("TCP: S-port = ")) {
      EXPECT_TRUE(Contains(summary, "Seq = " + seq + ",") || Contains(summary, "Sequence = " + seq + ","))
          << No(i) << summary;
      EXPECT_TRUE(Contains(summary, ", Ack = " + ack + ",")) << No(i) << summary;
    }
    ++compared;
  }
  return compared;
}

// HTTP request lines and FTP commands and replies in the summaries.
struct TextCounts {
  int requests = 0, ftp = 0;
};

TextCounts CheckRequestLinesAndFtpTextsInTheSummaries(Capture& c) {
  int requests = 0, ftp = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const TsharkFrame& t = c.Theirs(i);
    const std::string& summary = c.Row(i).summary;
    if (t.Has("http.request.method")) {
      const std::string line =
          t.Show("http.request.method") + " " + t.Show("http.request.uri") + " " + t.Show("http.request.version");
      EXPECT_TRUE(summary.starts_with("HTTP: ") && Contains(summary, line)) << No(i) << summary;
      ++requests;
    }
    std::string text;
    if (t.Has("ftp.request.command")) {
      text = t.Show("ftp.request.command");
      if (t.Has("ftp.request.arg")) text += " " + t.Show("ftp.request.arg");
    } else if (t.Has("ftp.response.code")) {
      text = t.Show("ftp.response.code");
      if (t.Has("ftp.response.arg")) text += " " + t.Show("ftp.response.arg");
    } else {
      continue;
    }
    EXPECT_TRUE(summary.starts_with("FTP: ") && Contains(summary, text)) << No(i) << summary;
    ++ftp;
  }
  return {requests, ftp};
}

// Every checksum tshark verified gets the same verdict in the decode tree.
int CheckChecksumVerdictsAgreeWithTshark(Capture& c) {
  const std::pair<const char*, const char*> kChecksums[] = {{"ip", "IP"},     {"tcp", "TCP"},   {"udp", "UDP"},
                                                            {"icmp", "ICMP"}, {"igmp", "IGMP"}, {"icmpv6", "ICMPV6"}};
  int compared = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const TsharkFrame& t = c.Theirs(i);
    const auto lines = c.Lines(i);
    // A frame over 1514 bytes (a full-size tagged one) is kept cut to 1514:
    // its upper layer's checksum covers bytes that were not kept.
    const bool cut = c.Theirs(i).Number("frame.len") > 1514;
    for (const auto& [proto, name] : kChecksums) {
      if (cut && std::string_view(proto) != "ip") continue;
      const long long status = t.Number(std::string(proto) + ".checksum.status");
      if (status != 0 && status != 1) continue;
      EXPECT_EQ(OurVerdict(lines, name), status) << No(i) << name << " checksum; " << c.Row(i).summary;
      ++compared;
    }
  }
  return compared;
}

// Each layer tshark decodes has its decode layer, starting where tshark's
// does; the IPv4, TCP and UDP header lines select exactly their header.
int CheckLayersStartWhereTsharksDo(Capture& c) {
  const std::pair<const char*, const char*> kLayers[] = {{"ip", "IP"},       {"ipv6", "IPV6"}, {"tcp", "TCP"},
                                                         {"udp", "UDP"},     {"icmp", "ICMP"}, {"igmp", "IGMP"},
                                                         {"icmpv6", "ICMPV6"}};
  int compared = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const TsharkFrame& t = c.Theirs(i);
    if (t.Has("pppoes") && t.Number("ppp.protocol") != 0x21 && t.Number("ppp.protocol") != 0x57) continue;
    const auto lines = c.Lines(i);
    for (const auto& [proto, name] : kLayers) {
      const TsharkField* p = t.Find(proto);
      if (!p || p->pos < 0) continue;
      const std::string header = std::string(name) + ":   ------ ";
      const DecodedLine* l = LineStarting(lines, header);
      if (!l) {
        ADD_FAILURE() << No(i) << "no " << name << " layer; " << c.Row(i).summary;
        continue;
      }
      if (!l->range) {
        ADD_FAILURE() << No(i) << l->text << " selects nothing";
        continue;
      }
      EXPECT_EQ(l->range->start, p->pos) << No(i) << l->text;
      if (std::string_view(proto) == "ip" || std::string_view(proto) == "tcp" || std::string_view(proto) == "udp") {
        EXPECT_EQ(l->range->end, p->pos + p->size) << No(i) << l->text;
      }
      ++compared;
    }
  }
  return compared;
}

// Selecting a decode line highlights the bytes of tshark's field.
int CheckSelectedLinesHighlightTsharksBytes(Capture& c) {
  const std::pair<const char*, const char*> kFields[] = {
      {"IP: Total Length = ", "ip.len"},
      {"IP: Protocol = ", "ip.proto"},
      {"IP: Header CheckSum = ", "ip.checksum"},
      {"IP: Source Address = ", "ip.src"},
      {"IP: Destination Address = ", "ip.dst"},
      {"IPV6: Payload Length = ", "ipv6.plen"},
      {"IPV6: Next Header = ", "ipv6.nxt"},
      {"IPV6: Hop Limit = ", "ipv6.hlim"},
      {"IPV6: Source Address = ", "ipv6.src"},
      {"IPV6: Destination Address = ", "ipv6.dst"},
      {"TCP: Source Port = ", "tcp.srcport"},
      {"TCP: Destination Port = ", "tcp.dstport"},
      {"TCP: Sequence Number = ", "tcp.seq_raw"},
      {"TCP: Acknowledgement Number = ", "tcp.ack_raw"},
      {"TCP: Window = ", "tcp.window_size_value"},
      {"TCP: CheckSum = ", "tcp.checksum"},
      {"TCP: Urgent Pointer = ", "tcp.urgent_pointer"},
      {"UDP: Source Port = ", "udp.srcport"},
      {"UDP: Destination Port = ", "udp.dstport"},
      {"UDP: Length = ", "udp.length"},
      {"UDP: CheckSum = ", "udp.checksum"},
      {"ICMP: Type = ", "icmp.type"},
      {"ICMP: Code = ", "icmp.code"},
      {"ICMP: CheckSum = ", "icmp.checksum"},
      {"IGMP: Type = ", "igmp.type"},
      {"IGMP: CheckSum = ", "igmp.checksum"},
      {"IGMP: Group Address = ", "igmp.maddr"},
      {"ICMPV6: Type = ", "icmpv6.type"},
      {"ICMPV6: Code = ", "icmpv6.code"},
      {"ICMPV6: CheckSum = ", "icmpv6.checksum"},
  };
  int compared = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const TsharkFrame& t = c.Theirs(i);
    const auto lines = c.Lines(i);
    for (const auto& [prefix, field] : kFields) {
      // An IGMPv3 report has no group address where version 2 has it.
      if (std::string_view(field).starts_with("igmp.") && t.Number("igmp.version") != 2) continue;
      const TsharkField* f = t.Find(field);
      const DecodedLine* l = LineStarting(lines, prefix);
      if (!f || f->pos < 0 || !l) continue;  // a missing layer is counted by LayersStartWhereTsharksDo
      EXPECT_EQ(RangeText(l->range), std::to_string(f->pos) + "-" + std::to_string(f->pos + f->size))
          << No(i) << l->text << " (tshark's " << field << ")";
      ++compared;
    }
  }
  return compared;
}

// TCP options read from the real option area, each line selecting its
// option, and none beyond the TCP header; IPv4 options as one line of their
// bytes.
int CheckOptionLines(Capture& c) {
  int compared = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const TsharkFrame& t = c.Theirs(i);
    const auto lines = c.Lines(i);
    auto range = [](const TsharkField* f) { return std::to_string(f->pos) + "-" + std::to_string(f->pos + f->size); };
    if (const TsharkField* tcp = t.Find("tcp"); tcp && t.Has("tcp.options")) {
      struct Option {
        const char* field;  // tshark's option
        std::string line;   // our line's start
      };
      const Option options[] = {
          {"tcp.options.mss", "TCP: Maximum segment size = " + t.Show("tcp.options.mss_val")},
          {"tcp.options.sack_perm", "TCP: SACK permitted"},
          {"tcp.options.wscale", "TCP: Window scale factor = " + t.Show("tcp.options.wscale.shift")},
          {"tcp.options.timestamp", "TCP: Timestamp value = " + t.Show("tcp.options.timestamp.tsval")},
          {"tcp.options.timestamp", "TCP: Timestamp echo reply = " + t.Show("tcp.options.timestamp.tsecr")},
      };
      for (const Option& o : options) {
        const TsharkField* f = t.Find(o.field);
        if (!f) continue;
        const DecodedLine* l = LineStarting(lines, o.line);
        if (!l) {
          ADD_FAILURE() << No(i) << "no \"" << o.line << "\" line";
          continue;
        }
        if (std::string_view(o.field) == "tcp.options.timestamp") {
          EXPECT_TRUE(l->range && l->range->start >= f->pos && l->range->end <= f->pos + f->size)
              << No(i) << l->text << " | " << RangeText(l->range) << " outside the option " << range(f);
        } else {
          EXPECT_EQ(RangeText(l->range), range(f)) << No(i) << l->text;
        }
        ++compared;
      }
      for (const DecodedLine& l : lines) {
        if (l.text.starts_with("TCP: ") && l.range) {
          EXPECT_LE(l.range->end, tcp->pos + tcp->size) << No(i) << l.text << " | " << RangeText(l.range);
        }
      }
    }
    if (const TsharkField* ip = t.Find("ip"); ip && ip->size > 20) {
      const std::string text = "IP: Options = " + std::to_string(ip->size - 20) + " Bytes";
      const DecodedLine* l = LineStarting(lines, text);
      if (!l) {
        ADD_FAILURE() << No(i) << "no \"" << text << "\" line";
        continue;
      }
      EXPECT_EQ(RangeText(l->range), std::to_string(ip->pos + 20) + "-" + std::to_string(ip->pos + ip->size))
          << No(i) << l->text;
      ++compared;
    }
  }
  return compared;
}

// The summaries of what the fixed 20-byte layout read wrongly: ICMPv6 with
// its targets, IGMP groups behind the router alert, fragments after the
// first, PPP control frames, the TCN BPDU, and VLAN tags in the decode.
struct SummaryCounts {
  int icmpv6 = 0, continuations = 0, ppp = 0, tcn = 0, tags = 0;
};

SummaryCounts CheckSummariesOfIpv6FragmentsPppAndBpdus(Capture& c) {
  int icmpv6 = 0, continuations = 0, ppp = 0, tcn = 0, tags = 0;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const TsharkFrame& t = c.Theirs(i);
    const std::string& summary = c.Row(i).summary;
    if (LaterFragment(t)) {
      // The first fragment of the datagram is in this capture, just before.
      std::string first;
      for (std::size_t k = i; k-- > 0;) {
        const TsharkFrame& o = c.Theirs(k);
        const bool v6 = t.Has("ipv6.fraghdr");
        if (v6 ? (o.Show("ipv6.fraghdr.ident") == t.Show("ipv6.fraghdr.ident") && o.Number("ipv6.fraghdr.offset") == 0)
               : (o.Show("ip.id") == t.Show("ip.id") && o.Show("ip.src") == t.Show("ip.src") &&
                  o.Number("ip.frag_offset") == 0 && o.Number("ip.flags.mf") == 1)) {
          first = std::to_string(k + 1);
          break;
        }
      }
      if (first.empty()) {
        ADD_FAILURE() << No(i) << "a later fragment without its first";
        continue;
      }
      EXPECT_TRUE(summary.ends_with(": Continue for No. = " + first)) << No(i) << summary;
      ++continuations;
      continue;
    }
    if (t.Has("icmpv6.type")) {
      std::string text = "ICMPV6: Type = " + t.Show("icmpv6.type") + " Code = " + t.Show("icmpv6.code");
      for (const char* target : {"icmpv6.nd.ns.target_address", "icmpv6.nd.na.target_address"})
        if (t.Has(target)) text += ", Target = " + t.Show(target);
      EXPECT_EQ(summary, text) << No(i);
      ++icmpv6;
    } else if (t.Has("icmp.type") && !t.Has("pppoes")) {
      EXPECT_EQ(summary, "ICMP: Type = " + t.Show("icmp.type") + " Code = " + t.Show("icmp.code")) << No(i);
    } else if (t.Number("igmp.version") == 2) {
      EXPECT_EQ(summary, "IGMP: Group Address = " + t.Show("igmp.maddr")) << No(i);
    }
    if (t.Has("pppoes")) {
      const long long protocol = t.Number("ppp.protocol");
      if (protocol == 0x21) {
        EXPECT_EQ(c.Row(i).source, t.Show("ip.src")) << No(i) << summary;
      } else {
        const std::string name = protocol == 0xC021 ? "LCP" : protocol == 0x8021 ? "IPCP" : "?";
        EXPECT_EQ(summary, "PPPOE: Session ID = " + std::to_string(t.Number("pppoe.session_id")) +
                               ", Length = " + t.Show("pppoe.payload_length") + ", PPP Protocol = " + name)
            << No(i);
        const auto lines = c.Lines(i);
        EXPECT_FALSE(LineStarting(lines, "IP:")) << No(i) << "an IP layer in a PPP " << name << " frame";
        bool named = false;
        for (const DecodedLine& l : lines) named = named || Contains(l.text, name);
        EXPECT_TRUE(named) << No(i) << "no decode line names " << name;
        ++ppp;
      }
    }
    if (t.Number("stp.type") == 0x80) {
      EXPECT_EQ(summary, "BPDU: Topology Change Notification") << No(i);
      ++tcn;
    }
    std::vector<std::string> vids = t.ShowAll("ieee8021ad.id");
    for (const std::string& vid : t.ShowAll("vlan.id")) vids.push_back(vid);
    if (!vids.empty()) {
      const auto lines = c.Lines(i);
      for (const std::string& vid : vids) {
        bool shown = false;
        for (const DecodedLine& l : lines)
          shown = shown || (l.text.starts_with("DLC:") && Contains(l.text, "VLAN") && Contains(l.text, vid));
        EXPECT_TRUE(shown) << No(i) << "no data-link line shows VLAN " << vid << "; " << summary;
      }
      ++tags;
    }
  }
  return {icmpv6, continuations, ppp, tcn, tags};
}

#define SKIP_WITHOUT_TSHARK() \
  if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed"

Capture& Modern() {
  Capture& c = Load("modern-traffic.pcap");
  EXPECT_EQ(c.TsharkCount(), c.Count());
  EXPECT_GE(c.Count(), 100u);
  return c;
}

TEST(DecodeModernTraffic, AddressColumnsHoldTsharksAddresses) {
  SKIP_WITHOUT_TSHARK();
  Capture& c = Modern();
  EXPECT_EQ(CheckAddressColumnsHoldTsharksAddresses(c), int(c.Count()));
}

TEST(DecodeModernTraffic, RowFactsOfIpv4AndIpv6) {
  SKIP_WITHOUT_TSHARK();
  Capture& c = Modern();
  EXPECT_EQ(CheckRowFactsOfIp(c), int(c.Count()));
}

TEST(DecodeModernTraffic, PortsAgreeWithTshark) {
  SKIP_WITHOUT_TSHARK();
  EXPECT_GE(CheckPortsAgreeWithTshark(Modern()), 70);
}

TEST(DecodeModernTraffic, TcpNumbersAndFlagsAgreeWithTshark) {
  SKIP_WITHOUT_TSHARK();
  EXPECT_GE(CheckTcpNumbersAndFlagsAgreeWithTshark(Modern()), 60);
}

TEST(DecodeModernTraffic, RequestLinesAndFtpTextsInTheSummaries) {
  SKIP_WITHOUT_TSHARK();
  const TextCounts n = CheckRequestLinesAndFtpTextsInTheSummaries(Modern());
  EXPECT_EQ(n.requests, 3);  // IPv4, IPv6, VLAN-tagged IPv4
  EXPECT_GE(n.ftp, 16);
}

TEST(DecodeModernTraffic, ChecksumVerdictsAgreeWithTshark) {
  SKIP_WITHOUT_TSHARK();
  EXPECT_GE(CheckChecksumVerdictsAgreeWithTshark(Modern()), 150);
}

TEST(DecodeModernTraffic, LayersStartWhereTsharksDo) {
  SKIP_WITHOUT_TSHARK();
  EXPECT_GE(CheckLayersStartWhereTsharksDo(Modern()), 200);
}

TEST(DecodeModernTraffic, SelectedLinesHighlightTsharksBytes) {
  SKIP_WITHOUT_TSHARK();
  EXPECT_GE(CheckSelectedLinesHighlightTsharksBytes(Modern()), 800);
}

TEST(DecodeModernTraffic, OptionLinesSelectTheirOptions) {
  SKIP_WITHOUT_TSHARK();
  EXPECT_GE(CheckOptionLines(Modern()), 150);
}

TEST(DecodeModernTraffic, SummariesOfIpv6FragmentsPppAndBpdus) {
  SKIP_WITHOUT_TSHARK();
  const SummaryCounts n = CheckSummariesOfIpv6FragmentsPppAndBpdus(Modern());
  EXPECT_GE(n.icmpv6, 15);
  EXPECT_EQ(n.continuations, 8);  // two of each echo request and reply, IPv4 and IPv6
  EXPECT_EQ(n.ppp, 10);
  EXPECT_EQ(n.tcn, 1);
  EXPECT_GE(n.tags, 10);
}

// One byte of every IPv4 and IPv6 frame's end flipped: tshark and the
// decoder both call the upper layer's checksum bad now.
TEST(DecodeModernTraffic, DamagedChecksumsAreSeenByBoth) {
  SKIP_WITHOUT_TSHARK();
  const std::string source = std::string(TRAMLET_TEST_DATA) + "/decode/modern-traffic.pcap";
  std::vector<Bytes> frames = ReadPcap(source);
  ASSERT_FALSE(frames.empty());
  const std::string path = testing::TempDir() + "tramlet-modern-damaged.pcap";
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
  ASSERT_NE(d, nullptr);
  for (Bytes& f : frames) {
    auto typeAt = [&](std::size_t k) { return f.size() > k + 1 ? f[k] << 8 | f[k + 1] : 0; };
    std::size_t type = 12;
    while (typeAt(type) == 0x8100 || typeAt(type) == 0x88A8 || typeAt(type) == 0x9100) type += 4;
    const bool ip = typeAt(type) == 0x0800 || typeAt(type) == 0x86DD;
    if (ip && f.size() > type + 2 + 48) f.back() ^= 0x01;
    pcap_pkthdr h{};
    h.caplen = h.len = bpf_u_int32(f.size());
    pcap_dump(reinterpret_cast<u_char*>(d), &h, f.data());
  }
  pcap_dump_close(d);
  pcap_close(dead);
  {
    Capture c(path);
    ASSERT_EQ(c.TsharkCount(), c.Count());
    int bad = 0;
    for (std::size_t i = 0; i < c.Count(); ++i)
      for (const char* proto : {"tcp", "udp", "icmp", "igmp", "icmpv6"})
        bad += c.Theirs(i).Number(std::string(proto) + ".checksum.status") == 0;
    EXPECT_GE(bad, 80);
    EXPECT_GE(CheckChecksumVerdictsAgreeWithTshark(c), 150);
  }
  std::remove(path.c_str());
}

// The benchmark's template, a desktop's mix, agrees with tshark the same way.
TEST(DecodeDesktopMix, AgreesWithTshark) {
  SKIP_WITHOUT_TSHARK();
  Capture& c = Load("desktop-mix.pcap");
  ASSERT_EQ(c.TsharkCount(), c.Count());
  ASSERT_GE(c.Count(), 300u);
  EXPECT_EQ(CheckAddressColumnsHoldTsharksAddresses(c), int(c.Count()));
  EXPECT_EQ(CheckRowFactsOfIp(c), int(c.Count()));
  EXPECT_GE(CheckPortsAgreeWithTshark(c), 300);
  EXPECT_GE(CheckTcpNumbersAndFlagsAgreeWithTshark(c), 300);
  EXPECT_GE(CheckRequestLinesAndFtpTextsInTheSummaries(c).requests, 8);
  EXPECT_GE(CheckChecksumVerdictsAgreeWithTshark(c), 700);
  EXPECT_GE(CheckLayersStartWhereTsharksDo(c), 700);
  EXPECT_GE(CheckSelectedLinesHighlightTsharksBytes(c), 3000);
  EXPECT_GE(CheckOptionLines(c), 700);
  EXPECT_GE(CheckSummariesOfIpv6FragmentsPppAndBpdus(c).tags, 20);
}

}  // namespace
}  // namespace tramlet::test
