// Checksum verdicts of the decode tree next to tshark's, frame by frame, for
// a pcap file: the IP, ICMP, IGMP, TCP and UDP checksums; and tshark's whole
// decode of a pcap file (fields, values and byte positions) to compare rows
// and decode lines with.
#pragma once

#include <pcap/pcap.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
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

namespace tramlet::test {

// One field or protocol of tshark's decode (`-T pdml`): its shown value and
// the bytes it covers.
struct TsharkField {
  std::string name;
  std::string show;
  int pos = -1;
  int size = 0;
};

// tshark's decode of one frame, fields and protocols in their order.
struct TsharkFrame {
  std::vector<TsharkField> fields;

  const TsharkField* Find(std::string_view name) const {
    for (const TsharkField& f : fields)
      if (f.name == name) return &f;
    return nullptr;
  }
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // The first shown value, "" when tshark has no such field.
  std::string Show(std::string_view name) const {
    const TsharkField* f = Find(name);
    return f ? f->show : std::string();
  }
  std::vector<std::string> ShowAll(std::string_view name) const {
    std::vector<std::string> out;
    for (const TsharkField& f : fields)
      if (f.name == name) out.push_back(f.show);
    return out;
  }
  // A decimal or 0x-hex shown value; -1 when missing.
  long long Number(std::string_view name) const {
    const std::string s = Show(name);
    if (s.empty()) return -1;
    return std::stoll(s, nullptr, s.starts_with("0x") ? 16 : 10);
  }
};

inline std::string PdmlAttribute(const std::string& line, std::string_view attr) {
  const std::string key = " " + std::string(attr) + "=\"";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size();
  const std::size_t to = line.find('"', from);
  std::string raw = line.substr(from, to - from), out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}};
    bool done = false;
    for (const auto& [text, ch] : kEntities)
      if (std::string_view(raw).substr(i).starts_with(text)) {
        out += ch;
        i += text.size() - 1;
        done = true;
        break;
      }
    if (!done) out += raw[i];
  }
  return out;
}

// tshark's decode of every frame of `pcap`, with every checksum verified and
// without reassembly (each fragment and segment decoded on its own).
inline std::vector<TsharkFrame> TsharkDecode(const std::string& pcap) {
  const std::string cmd = "TZ=UTC tshark -r '" + pcap +
                          "' -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE "
                          "-o ip.defragment:FALSE -o ipv6.defragment:FALSE -o tcp.desegment_tcp_streams:FALSE "
                          "-T pdml 2>/dev/null";
  std::vector<TsharkFrame> out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  std::string line;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, p.get())) {
    line += chunk;
    if (line.back() != '\n') continue;
    std::size_t s = line.find_first_not_of(' ');
    std::string_view l = s == std::string::npos ? std::string_view() : std::string_view(line).substr(s);
    if (l.starts_with("<packet>")) {
      out.emplace_back();
    } else if (!out.empty() && (l.starts_with("<field ") || l.starts_with("<proto "))) {
      TsharkField f;
      f.name = PdmlAttribute(line, "name");
      f.show = PdmlAttribute(line, "show");
      const std::string pos = PdmlAttribute(line, "pos"), size = PdmlAttribute(line, "size");
      if (!pos.empty()) f.pos = std::stoi(pos);
      if (!size.empty()) f.size = std::stoi(size);
      out.back().fields.push_back(std::move(f));
    }
    line.clear();
  }
  return out;
}

// Lists frames as the window does and decodes them as a selection does,
// keeping the statistics facts of every row.
class ListedFrames {
 public:
  ListedFrames() : rows_(tree_), decoder_(tree_) {
    tree_.LoadProtocolFolder(std::filesystem::path(TRAMLET_SOURCE_DIR) / "Protocol");
  }
  void List(const Bytes& frame) {
    const int index = frames_.Add(frame);
    FrameRow& row = rows.emplace_back();
    RowFacts& f = facts.emplace_back();
    rows_.BuildFrameRow(frames_.Bytes(index), "2024/03/05 10:20:30.456", index, row, f);
  }
  std::vector<DecodedLine> Select(int index) {
    decoder_.ShowFrame(frames_, rows[std::size_t(index)], tree, false);
    std::vector<DecodedLine> lines;
    for (int n = 1; n <= tree.LineCount(); ++n) {
      const DecodeItem* item = tree.Line(n);
      lines.push_back({item->text, tree.LineDepth(n), item->Selection()});
    }
    return lines;
  }

  std::vector<FrameRow> rows;
  std::vector<RowFacts> facts;
  DecodeTree tree;

 private:
  ProtocolTree tree_;
  RowBuilder rows_;
  DetailDecoder decoder_;
  FrameTable frames_;
};

// The first decode line starting with `prefix`, or nullptr.
inline const DecodedLine* LineStarting(const std::vector<DecodedLine>& lines, std::string_view prefix) {
  for (const DecodedLine& l : lines)
    if (l.text.starts_with(prefix)) return &l;
  return nullptr;
}

}  // namespace tramlet::test
