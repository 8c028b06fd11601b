#include "filter/DisplayFilter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/WireNumbers.h"

namespace tramlet {
namespace {

// ---- the fields and protocols of the language ----

enum class Type : std::uint8_t { Protocol, Number, Boolean, Mac, Ipv4, Ipv6, Bytes, Text };

enum class Field : std::uint8_t {
  FrameNumber, FrameLen, EthSrc, EthDst, EthAddr, EthType, VlanId,
  IpSrc, IpDst, IpAddr, IpProto, IpTtl, Ipv6Src, Ipv6Dst, Ipv6Addr, Ipv6Nxt, Ipv6Hlim,
  TcpSrcPort, TcpDstPort, TcpPort, TcpLen, TcpFlags, TcpSyn, TcpAck, TcpFin, TcpReset, TcpPush, TcpUrg,
  UdpSrcPort, UdpDstPort, UdpPort, IcmpType, IcmpCode, Icmpv6Type, Icmpv6Code,
  FrameBytes, Summary,
  // protocols
  Frame, Eth, Vlan, Llc, Stp, Arp, Pppoe, Pppoes, Pppoed, Ppp, Ip, Ipv6, Tcp, Udp, Icmp, Icmpv6, Igmp,
  Dns, Http, Ftp, Telnet, Dhcp, Snmp, Tftp,
};

struct FieldDef {
  std::string_view name;
  Field field;
  Type type;
  std::uint64_t max = 0;  // Number: the largest value the field holds
};

constexpr std::uint64_t kU8 = 0xFF, kU16 = 0xFFFF, kU32 = 0xFFFFFFFF;

constexpr FieldDef kFields[] = {
    {"frame.number", Field::FrameNumber, Type::Number, kU32},
    {"frame.len", Field::FrameLen, Type::Number, kU32},
    {"eth.src", Field::EthSrc, Type::Mac},
    {"eth.dst", Field::EthDst, Type::Mac},
    {"eth.addr", Field::EthAddr, Type::Mac},
    {"eth.type", Field::EthType, Type::Number, kU16},
    {"vlan.id", Field::VlanId, Type::Number, 0x0FFF},
    {"ip.src", Field::IpSrc, Type::Ipv4},
    {"ip.dst", Field::IpDst, Type::Ipv4},
    {"ip.addr", Field::IpAddr, Type::Ipv4},
    {"ip.proto", Field::IpProto, Type::Number, kU8},
    {"ip.ttl", Field::IpTtl, Type::Number, kU8},
    {"ipv6.src", Field::Ipv6Src, Type::Ipv6},
    {"ipv6.dst", Field::Ipv6Dst, Type::Ipv6},
    {"ipv6.addr", Field::Ipv6Addr, Type::Ipv6},
    {"ipv6.nxt", Field::Ipv6Nxt, Type::Number, kU8},
    {"ipv6.hlim", Field::Ipv6Hlim, Type::Number, kU8},
    {"tcp.srcport", Field::TcpSrcPort, Type::Number, kU16},
    {"tcp.dstport", Field::TcpDstPort, Type::Number, kU16},
    {"tcp.port", Field::TcpPort, Type::Number, kU16},
    {"tcp.len", Field::TcpLen, Type::Number, kU32},
    {"tcp.flags", Field::TcpFlags, Type::Number, 0x0FFF},
    {"tcp.flags.syn", Field::TcpSyn, Type::Boolean},
    {"tcp.flags.ack", Field::TcpAck, Type::Boolean},
    {"tcp.flags.fin", Field::TcpFin, Type::Boolean},
    {"tcp.flags.reset", Field::TcpReset, Type::Boolean},
    {"tcp.flags.push", Field::TcpPush, Type::Boolean},
    {"tcp.flags.urg", Field::TcpUrg, Type::Boolean},
    {"udp.srcport", Field::UdpSrcPort, Type::Number, kU16},
    {"udp.dstport", Field::UdpDstPort, Type::Number, kU16},
    {"udp.port", Field::UdpPort, Type::Number, kU16},
    {"icmp.type", Field::IcmpType, Type::Number, kU8},
    {"icmp.code", Field::IcmpCode, Type::Number, kU8},
    {"icmpv6.type", Field::Icmpv6Type, Type::Number, kU8},
    {"icmpv6.code", Field::Icmpv6Code, Type::Number, kU8},
    {"frame", Field::FrameBytes, Type::Bytes},
    {"summary", Field::Summary, Type::Text},
    {"_ws.col.info", Field::Summary, Type::Text},
    {"eth", Field::Eth, Type::Protocol},
    {"vlan", Field::Vlan, Type::Protocol},
    {"llc", Field::Llc, Type::Protocol},
    {"stp", Field::Stp, Type::Protocol},
    {"arp", Field::Arp, Type::Protocol},
    {"pppoe", Field::Pppoe, Type::Protocol},
    {"pppoes", Field::Pppoes, Type::Protocol},
    {"pppoed", Field::Pppoed, Type::Protocol},
    {"ppp", Field::Ppp, Type::Protocol},
    {"ip", Field::Ip, Type::Protocol},
    {"ipv6", Field::Ipv6, Type::Protocol},
    {"tcp", Field::Tcp, Type::Protocol},
    {"udp", Field::Udp, Type::Protocol},
    {"icmp", Field::Icmp, Type::Protocol},
    {"icmpv6", Field::Icmpv6, Type::Protocol},
    {"igmp", Field::Igmp, Type::Protocol},
    {"dns", Field::Dns, Type::Protocol},
    {"http", Field::Http, Type::Protocol},
    {"ftp", Field::Ftp, Type::Protocol},
    {"telnet", Field::Telnet, Type::Protocol},
    {"dhcp", Field::Dhcp, Type::Protocol},
    {"snmp", Field::Snmp, Type::Protocol},
    {"tftp", Field::Tftp, Type::Protocol},
};

const FieldDef* FindField(std::string_view name) {
  for (const FieldDef& d : kFields)
    if (d.name == name) return &d;
  return nullptr;
}

int AddressSize(Type t) { return t == Type::Mac ? 6 : t == Type::Ipv4 ? 4 : 16; }

enum Op : std::uint8_t { kEq, kNe, kLt, kLe, kGt, kGe };

// ---- reading a field's occurrences from a frame ----

struct Value {
  std::uint64_t number = 0;
  const std::uint8_t* address = nullptr;  // into the frame's bytes
};
constexpr int kMaxOccurrences = 8;

struct Values {
  Value v[kMaxOccurrences];
  int count = 0;

  void Number(std::uint64_t n) {
    if (count < kMaxOccurrences) v[count++].number = n;
  }
  // The bytes [at, at + size) when the frame holds them.
  void Address(const FrameBytes& f, int at, int size) {
    if (at < 0 || at + size > f.length() || count >= kMaxOccurrences) return;
    v[count++].address = f.frame().data() + at;
  }
};

// A header's byte `n` (or two bytes) when captured.
void Byte(Values& out, const FrameBytes& f, int at, const TransportAt* t = nullptr) {
  if (t ? t->captured > at - t->at : at < f.length()) out.Number(f.u8(at));
}
void Be16(Values& out, const FrameBytes& f, int at, const TransportAt& t) {
  if (t.captured >= at - t.at + 2) out.Number(f.be16(at));
}

constexpr int kTcpFlagsAt = 12;  // the data-offset byte's low nibble and the flags byte

void Ports(Values& out, const FrameBytes& f, const TransportAt& t, bool source, bool dest) {
  if (source) Be16(out, f, t.at, t);
  if (dest) Be16(out, f, t.at + 2, t);
}

void TcpFlagValues(Values& out, const FrameBytes& f, const TransportAt& t, int bit) {
  if (t.captured < kTcpFlagsAt + 2) return;
  const unsigned flags = unsigned(f.u8(t.at + kTcpFlagsAt) & 0x0F) << 8 | f.u8(t.at + kTcpFlagsAt + 1);
  out.Number(bit < 0 ? flags : (flags >> bit) & 1);
}

void TcpValues(Field field, const FrameFields& ff, const TransportAt& t, Values& out) {
  const FrameBytes& f = ff.frame;
  switch (field) {
    case Field::TcpSrcPort: return Ports(out, f, t, true, false);
    case Field::TcpDstPort: return Ports(out, f, t, false, true);
    case Field::TcpPort: return Ports(out, f, t, true, true);
    case Field::TcpFlags: return TcpFlagValues(out, f, t, -1);
    case Field::TcpFin: return TcpFlagValues(out, f, t, 0);
    case Field::TcpSyn: return TcpFlagValues(out, f, t, 1);
    case Field::TcpReset: return TcpFlagValues(out, f, t, 2);
    case Field::TcpPush: return TcpFlagValues(out, f, t, 3);
    case Field::TcpAck: return TcpFlagValues(out, f, t, 4);
    case Field::TcpUrg: return TcpFlagValues(out, f, t, 5);
    default: return;
  }
}

void IpValues(Field field, const FrameFields& ff, int ip, Values& out) {
  const FrameBytes& f = ff.frame;
  switch (field) {
    case Field::IpSrc: return out.Address(f, ip + kIpAddressesAt, 4);
    case Field::IpDst: return out.Address(f, ip + kIpAddressesAt + 4, 4);
    case Field::IpAddr:
      out.Address(f, ip + kIpAddressesAt, 4);
      return out.Address(f, ip + kIpAddressesAt + 4, 4);
    case Field::IpProto: return Byte(out, f, ip + kIpProtocolAt);
    case Field::IpTtl: return Byte(out, f, ip + 8);
    default: return;
  }
}

void ReadValues(Field field, const FilterFrame& frame, const FrameFields& ff, Values& out) {
  const FrameBytes& f = ff.frame;
  const int ip = ff.layers.network;
  switch (field) {
    case Field::FrameNumber: return out.Number(std::uint64_t(frame.number));
    case Field::FrameLen: return out.Number(std::uint64_t(f.length()));
    case Field::EthDst: return out.Address(f, 0, 6);
    case Field::EthSrc: return out.Address(f, 6, 6);
    case Field::EthAddr:
      out.Address(f, 0, 6);
      return out.Address(f, 6, 6);
    case Field::EthType:
      if (ff.ethernet && ff.ethType) out.Number(ff.firstType);
      return;
    case Field::VlanId:
      for (int i = 0; i < ff.vlanCount; ++i) out.Number(ff.vlanIds[std::size_t(i)]);
      return;
    case Field::IpSrc: case Field::IpDst: case Field::IpAddr: case Field::IpProto: case Field::IpTtl:
      if (ff.ipv4) IpValues(field, ff, ip, out);
      if (ff.innerIpv4) IpValues(field, ff, ff.innerIpAt, out);
      return;
    case Field::Ipv6Src: case Field::Ipv6Dst: case Field::Ipv6Addr:
      for (int at : {ff.ipv6 ? ip : -1, ff.innerIpv6 ? ff.innerIpAt : -1}) {
        if (at < 0) continue;
        if (field != Field::Ipv6Dst) out.Address(f, at + kIpv6AddressesAt, 16);
        if (field != Field::Ipv6Src) out.Address(f, at + kIpv6AddressesAt + 16, 16);
      }
      return;
    case Field::Ipv6Nxt:
      if (ff.ipv6) out.Number(f.u8(ip + kIpv6NextHeaderAt));
      return;
    case Field::Ipv6Hlim:
      if (ff.ipv6) out.Number(f.u8(ip + kIpv6NextHeaderAt + 1));
      return;
    case Field::TcpLen:
      if (ff.Tcp()) out.Number(std::uint64_t(ff.payloadLength));
      return;
    case Field::TcpSrcPort: case Field::TcpDstPort: case Field::TcpPort: case Field::TcpFlags:
    case Field::TcpSyn: case Field::TcpAck: case Field::TcpFin: case Field::TcpReset:
    case Field::TcpPush: case Field::TcpUrg:
      if (ff.Tcp()) TcpValues(field, ff, ff.outer, out);
      if (ff.InnerTcp()) TcpValues(field, ff, ff.innerTransport, out);
      return;
    case Field::UdpSrcPort: case Field::UdpDstPort: case Field::UdpPort: {
      const bool source = field != Field::UdpDstPort, dest = field != Field::UdpSrcPort;
      if (ff.Udp()) Ports(out, f, ff.outer, source, dest);
      if (ff.InnerUdp()) Ports(out, f, ff.innerTransport, source, dest);
      return;
    }
    case Field::IcmpType: case Field::IcmpCode:
      if (ff.ipv4 && ff.transport == kIpProtocolIcmp)
        Byte(out, f, ff.outer.at + (field == Field::IcmpCode), &ff.outer);
      return;
    case Field::Icmpv6Type: case Field::Icmpv6Code:
      if (ff.transport == kIpProtocolIcmpv6) Byte(out, f, ff.outer.at + (field == Field::Icmpv6Code), &ff.outer);
      return;
    default: return;
  }
}

bool HasProtocol(Field field, const FrameFields& ff) {
  switch (field) {
    case Field::Frame: return true;
    case Field::Eth: return ff.ethernet;
    case Field::Vlan: return ff.vlanCount > 0;
    case Field::Llc: return ff.llc;
    case Field::Stp: return ff.stp;
    case Field::Arp: return ff.arp;
    case Field::Pppoe: return ff.pppoe;
    case Field::Pppoes: return ff.pppoe && ff.layers.type == kEtherTypePppoeSession;
    case Field::Pppoed: return ff.pppoe && ff.layers.type != kEtherTypePppoeSession;
    case Field::Ppp: return ff.ppp;
    case Field::Ip: return ff.ipv4;
    case Field::Ipv6: return ff.ipv6;
    case Field::Tcp: return ff.Tcp() || ff.InnerTcp();
    case Field::Udp: return ff.Udp() || ff.InnerUdp();
    case Field::Icmp: return ff.ipv4 && ff.transport == kIpProtocolIcmp;
    case Field::Icmpv6: return ff.transport == kIpProtocolIcmpv6;
    case Field::Igmp: return ff.ipv4 && ff.transport == kIpProtocolIgmp;
    case Field::Dns: return ff.app == AppProtocol::Dns;
    case Field::Http: return ff.app == AppProtocol::Http;
    case Field::Ftp: return ff.app == AppProtocol::Ftp;
    case Field::Telnet: return ff.app == AppProtocol::Telnet;
    case Field::Dhcp: return ff.app == AppProtocol::Dhcp;
    case Field::Snmp: return ff.app == AppProtocol::Snmp;
    case Field::Tftp: return ff.app == AppProtocol::Tftp;
    default: return false;
  }
}

template <typename T>
bool Ordered(Op op, T a, T b) {
  switch (op) {
    case kEq: return a == b;
    case kNe: return a != b;
    case kLt: return a < b;
    case kLe: return a <= b;
    case kGt: return a > b;
    case kGe: return a >= b;
  }
  return false;
}

// The first `bits` bits of two addresses are the same.
bool SamePrefix(const std::uint8_t* a, const std::uint8_t* b, int bits) {
  const int whole = bits / 8;
  if (std::memcmp(a, b, std::size_t(whole)) != 0) return false;
  if (bits % 8 == 0) return true;
  const std::uint8_t mask = std::uint8_t(0xFF << (8 - bits % 8));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

bool ContainsBytes(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle) {
  if (needle.empty()) return true;
  return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

bool FilterPass::SeeTftp(const FrameFields& ff) {
  if (!ff.Udp() || ff.outer.captured < kUdpHeaderLength) return false;
  const FrameBytes& f = ff.frame;
  const int size = ff.ipv4 ? 4 : 16;
  const int addresses = ff.layers.network + (ff.ipv4 ? kIpAddressesAt : kIpv6AddressesAt);
  const std::uint8_t* source = f.frame().data() + addresses;
  const std::uint8_t* dest = source + size;
  const std::uint16_t sport = f.be16(ff.outer.at), dport = f.be16(ff.outer.at + 2);
  const std::uint16_t opcode = f.be16(ff.outer.at + kUdpHeaderLength);
  if (dport == kPortTftp && (opcode == 1 || opcode == 2) && ff.payloadLength >= 2) {
    Transfer& t = transfers_[std::size_t(count_ % int(transfers_.size()))];
    std::memcpy(t.client.data(), source, std::size_t(size));
    std::memcpy(t.server.data(), dest, std::size_t(size));
    t.clientPort = sport;
    t.addressSize = std::uint8_t(size);
    ++count_;
    return true;
  }
  const int held = count_ < int(transfers_.size()) ? count_ : int(transfers_.size());
  for (int i = 0; i < held; ++i) {
    const Transfer& t = transfers_[std::size_t(i)];
    if (t.addressSize != size) continue;
    const auto same = [size](const std::uint8_t* a, const std::array<std::uint8_t, 16>& b) {
      return std::memcmp(a, b.data(), std::size_t(size)) == 0;
    };
    if ((sport == t.clientPort && same(source, t.client) && same(dest, t.server)) ||
        (dport == t.clientPort && same(dest, t.client) && same(source, t.server)))
      return true;
  }
  return false;
}

bool DisplayFilter::Matches(const FilterFrame& frame) const {
  if (nodes_.empty()) return true;
  FrameFields fields;
  if (usesFields_) ReadFrameFields(frame.bytes, fields);
  else fields.frame = frame.bytes;
  // Every frame of a pass is seen, whatever the tests before tftp decide.
  if (usesTftp_ && frame.pass && frame.pass->SeeTftp(fields)) fields.app = AppProtocol::Tftp;
  return Eval(int(nodes_.size()) - 1, frame, fields);
}

bool DisplayFilter::Eval(int index, const FilterFrame& frame, const FrameFields& ff) const {
  const Node& n = nodes_[std::size_t(index)];
  const Field field = Field(n.field);
  switch (n.kind) {
    case Node::Kind::And: return Eval(n.left, frame, ff) && Eval(n.right, frame, ff);
    case Node::Kind::Or: return Eval(n.left, frame, ff) || Eval(n.right, frame, ff);
    case Node::Kind::Not: return !Eval(n.left, frame, ff);
    case Node::Kind::Contains: {
      const std::string& s = strings_[std::size_t(n.string)];
      if (field == Field::Summary) return frame.summary.find(s) != std::string_view::npos;
      return ContainsBytes(frame.bytes.frame(),
                           std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    }
    case Node::Kind::Present:
    case Node::Kind::Compare: break;
  }
  const Type type = Type(n.type);
  if (type == Type::Protocol) return HasProtocol(field, ff);
  if (type == Type::Bytes || type == Type::Text) return true;
  Values values;
  ReadValues(field, frame, ff, values);
  if (n.kind == Node::Kind::Present) return values.count > 0;
  const Op op = n.op == kNe ? kEq : Op(n.op);
  bool any = false;
  for (int i = 0; i < values.count && !any; ++i) {
    const Value& v = values.v[i];
    switch (type) {
      case Type::Number: any = Ordered(op, v.number, n.number); break;
      case Type::Boolean: any = Ordered(op, v.number != 0, n.number != 0); break;
      default: {
        const int size = AddressSize(type);
        if (op == kEq) {
          any = SamePrefix(v.address, n.address.data(), n.prefixBits);
        } else {
          const int c = std::memcmp(v.address, n.address.data(), std::size_t(size));
          any = Ordered(op, c, 0);
        }
      }
    }
  }
  // != is "every occurrence differs", and like every comparison false when
  // the frame lacks the field.
  return n.op == kNe ? values.count > 0 && !any : any;
}

// ---- the compiler ----

namespace {

enum class Tok : std::uint8_t { End, Word, String, LParen, RParen, And, Or, Not, Compare, Bad };

struct Token {
  Tok kind = Tok::End;
  int pos = 0, len = 0;
  std::string_view text;  // the word, or the string's contents with escapes
  Op op = kEq;
};

bool WordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == ':' || c == '/' || c == '-';
}

bool Keyword(std::string_view w, std::string_view lower) {
  if (w.size() != lower.size()) return false;
  bool allUpper = true, allLower = true;
  for (std::size_t i = 0; i < w.size(); ++i) {
    allLower = allLower && w[i] == lower[i];
    allUpper = allUpper && w[i] == char(lower[i] - 'a' + 'A');
  }
  return allLower || allUpper;
}

}  // namespace

class FilterCompiler {
 public:
  FilterCompiler(std::string_view text, DisplayFilter& out, FilterError& error)
      : text_(text), out_(out), error_(error) {}

  bool Run() {
    Next();
    if (token_.kind == Tok::End) return true;  // blank: keeps every frame
    if (!Or()) return false;
    if (token_.kind != Tok::End) {
      if (token_.kind == Tok::Bad) return Fail(token_, BadReason(token_));
      if (token_.kind == Tok::RParen) return Fail(token_, "this parenthesis closes nothing");
      return Fail(token_, "\"" + std::string(Spelling(token_)) + "\" was not expected after a complete test: join tests with && or ||");
    }
    return true;
  }

 private:
  using Node = DisplayFilter::Node;

  std::string_view Spelling(const Token& t) const { return text_.substr(std::size_t(t.pos), std::size_t(t.len)); }

  std::string BadReason(const Token& t) const {
    if (t.text == "unterminated") return "the text has no closing quote";
    if (Spelling(t) == "=") return "\"=\" is not part of the filter language: compare with ==";
    return "\"" + std::string(Spelling(t)) + "\" is not part of the filter language";
  }

  bool Fail(const Token& t, std::string reason) {
    if (!failed_) {
      error_.position = t.pos;
      error_.length = t.len;
      error_.reason = std::move(reason);
      failed_ = true;
    }
    return false;
  }

  void Next() {
    std::size_t i = pos_;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r')) ++i;
    token_ = Token{};
    token_.pos = int(i);
    if (i >= text_.size()) {
      pos_ = i;
      return;
    }
    const char c = text_[i];
    const char d = i + 1 < text_.size() ? text_[i + 1] : '\0';
    auto symbol = [&](Tok kind, int len, Op op = kEq) {
      token_.kind = kind;
      token_.len = len;
      token_.op = op;
      pos_ = i + std::size_t(len);
    };
    if (c == '(') return symbol(Tok::LParen, 1);
    if (c == ')') return symbol(Tok::RParen, 1);
    if (c == '&' && d == '&') return symbol(Tok::And, 2);
    if (c == '|' && d == '|') return symbol(Tok::Or, 2);
    if (c == '=' && d == '=') return symbol(Tok::Compare, 2, kEq);
    if (c == '!' && d == '=') return symbol(Tok::Compare, 2, kNe);
    if (c == '<' && d == '=') return symbol(Tok::Compare, 2, kLe);
    if (c == '>' && d == '=') return symbol(Tok::Compare, 2, kGe);
    if (c == '<') return symbol(Tok::Compare, 1, kLt);
    if (c == '>') return symbol(Tok::Compare, 1, kGt);
    if (c == '!') return symbol(Tok::Not, 1);
    if (c == '"') return ReadString(i);
    if (WordChar(c)) {
      std::size_t j = i;
      while (j < text_.size() && WordChar(text_[j])) ++j;
      token_.kind = Tok::Word;
      token_.len = int(j - i);
      token_.text = text_.substr(i, j - i);
      pos_ = j;
      static constexpr struct {
        std::string_view word;
        Op op;
      } kWordOps[] = {{"eq", kEq}, {"ne", kNe}, {"lt", kLt}, {"le", kLe}, {"gt", kGt}, {"ge", kGe}};
      for (const auto& w : kWordOps)
        if (Keyword(token_.text, w.word)) {
          token_.kind = Tok::Compare;
          token_.op = w.op;
        }
      if (Keyword(token_.text, "and")) token_.kind = Tok::And;
      if (Keyword(token_.text, "or")) token_.kind = Tok::Or;
      if (Keyword(token_.text, "not")) token_.kind = Tok::Not;
      return;
    }
    token_.kind = Tok::Bad;
    // One whole UTF-8 character.
    int len = 1;
    while (i + std::size_t(len) < text_.size() && (static_cast<unsigned char>(text_[i + std::size_t(len)]) & 0xC0) == 0x80) ++len;
    token_.len = len;
    pos_ = i + std::size_t(len);
  }

  // A "..." literal: its bytes after the escapes go to `literal_`.
  void ReadString(std::size_t start) {
    literal_.clear();
    badEscape_ = -1;
    std::size_t i = start + 1;
    token_.kind = Tok::String;
    auto hex = [](char h) {
      return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    };
    while (i < text_.size() && text_[i] != '"') {
      char c = text_[i++];
      if (c != '\\') {
        literal_ += c;
        continue;
      }
      if (i >= text_.size()) break;
      const char e = text_[i++];
      switch (e) {
        case 'a': literal_ += '\a'; break;
        case 'b': literal_ += '\b'; break;
        case 'f': literal_ += '\f'; break;
        case 'n': literal_ += '\n'; break;
        case 'r': literal_ += '\r'; break;
        case 't': literal_ += '\t'; break;
        case 'v': literal_ += '\v'; break;
        case 'x': {
          int v = 0, n = 0;
          while (n < 2 && i < text_.size() && hex(text_[i]) >= 0) v = v * 16 + hex(text_[i++]), ++n;
          if (n == 0) {
            badEscape_ = int(i) - 2;
          }
          literal_ += char(v);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            int v = e - '0', n = 1;
            while (n < 3 && i < text_.size() && text_[i] >= '0' && text_[i] <= '7') v = v * 8 + (text_[i++] - '0'), ++n;
            literal_ += char(v & 0xFF);
          } else {
            literal_ += e;  // \" \\ and any other character as itself
          }
      }
    }
    if (i >= text_.size()) {
      token_.kind = Tok::Bad;
      token_.len = int(text_.size() - start);
      token_.text = "unterminated";
      pos_ = text_.size();
      return;
    }
    token_.len = int(i + 1 - start);
    token_.text = literal_;
    pos_ = i + 1;
  }

  int Add(const Node& n) {
    if (out_.nodes_.size() >= kMaxNodes) {
      Fail(token_, "the expression is too long (at most " + std::to_string(kMaxNodes / 2) + " tests)");
      return -1;
    }
    out_.nodes_.push_back(n);
    return int(out_.nodes_.size()) - 1;
  }

  int Binary(Node::Kind kind, int left, int right) {
    Node n;
    n.kind = kind;
    n.left = left;
    n.right = right;
    return Add(n);
  }

  bool Or() {
    if (!And()) return false;
    while (token_.kind == Tok::Or) {
      const int left = last_;
      Next();
      if (!And()) return false;
      if ((last_ = Binary(Node::Kind::Or, left, last_)) < 0) return false;
    }
    return true;
  }

  bool And() {
    if (!Unary()) return false;
    while (token_.kind == Tok::And) {
      const int left = last_;
      Next();
      if (!Unary()) return false;
      if ((last_ = Binary(Node::Kind::And, left, last_)) < 0) return false;
    }
    return true;
  }

  // Parentheses and ! nest at most kMaxDepth deep, so neither the compiler
  // nor a test of a frame runs out of stack on a typed or pasted text.
  bool Unary() {
    if (depth_ >= kMaxDepth) return Fail(token_, "the expression nests too deeply");
    ++depth_;
    bool ok;
    if (token_.kind == Tok::Not) {
      Next();
      ok = Unary() && (last_ = Binary(Node::Kind::Not, last_, -1)) >= 0;
    } else {
      ok = Primary();
    }
    --depth_;
    return ok;
  }

  bool Primary() {
    const Token t = token_;
    switch (t.kind) {
      case Tok::LParen: {
        Next();
        if (token_.kind == Tok::RParen) return Fail(token_, "a test is missing inside the parentheses");
        if (!Or()) return false;
        if (token_.kind != Tok::RParen) {
          if (token_.kind == Tok::End) return Fail(t, "this parenthesis is not closed");
          return Fail(token_, "\"" + std::string(Spelling(token_)) + "\" was not expected here: a ) or && or || is missing");
        }
        Next();
        return true;
      }
      case Tok::Word: return Test();
      case Tok::End: return Fail(t, "the expression ends where a field or protocol is expected");
      case Tok::Bad: return Fail(t, BadReason(t));
      default:
        return Fail(t, "\"" + std::string(Spelling(t)) + "\" was not expected here: a field or protocol is expected");
    }
  }

  bool Test() {
    const Token nameToken = token_;
    const FieldDef* def = FindField(nameToken.text);
    if (!def) return Fail(nameToken, "\"" + std::string(nameToken.text) + "\" is neither a field nor a protocol");
    Next();
    Node n;
    n.field = std::uint8_t(def->field);
    n.type = std::uint8_t(def->type);
    const bool contains = token_.kind == Tok::Word && Keyword(token_.text, "contains");
    if (token_.kind == Tok::Word && Keyword(token_.text, "matches"))
      return Fail(token_, "matches is not supported: use contains");
    if (token_.kind != Tok::Compare && !contains) {
      // A bare name: the field or protocol is present.
      if (def->type == Type::Bytes || def->type == Type::Text) {
        if (def->field != Field::FrameBytes) return Fail(nameToken, std::string(def->name) + " takes contains \"text\"");
      }
      if (def->field == Field::FrameBytes) {
        n.field = std::uint8_t(Field::Frame);
        n.type = std::uint8_t(Type::Protocol);
      }
      n.kind = Node::Kind::Present;
      usesFields_ = true;
      if (def->field == Field::Tftp) usesTftp_ = true;
      last_ = Add(n);
      return last_ >= 0;
    }
    const Token opToken = token_;
    Next();
    const Token value = token_;
    if (value.kind != Tok::Word && value.kind != Tok::String) {
      if (value.kind == Tok::Bad) return Fail(value, BadReason(value));
      return Fail(value, "a value is missing after \"" + std::string(Spelling(opToken)) + "\"");
    }
    if (contains) {
      if (def->type != Type::Bytes && def->type != Type::Text)
        return Fail(opToken, "contains works on frame and summary, not on " + std::string(def->name));
      if (!ContainsValue(*def, value, n)) return false;
      last_ = Add(n);
      Next();
      return last_ >= 0;
    }
    {
      if (def->type == Type::Protocol || def->type == Type::Bytes || def->type == Type::Text)
        return Fail(opToken, std::string(def->name) + " cannot be compared: test it bare" +
                                 (def->type == Type::Protocol ? std::string() : std::string(" or with contains")));
      if (value.kind == Tok::Word && FindField(value.text))
        return Fail(value, "a value is expected here, not the field \"" + std::string(value.text) + "\"");
      n.kind = Node::Kind::Compare;
      n.op = opToken.op;
      if (!ComparedValue(*def, value, opToken.op, n)) return false;
    }
    usesFields_ = true;
    last_ = Add(n);
    Next();
    return last_ >= 0;
  }

  bool ContainsValue(const FieldDef& def, const Token& value, Node& n) {
    n.kind = Node::Kind::Contains;
    std::string bytes;
    if (value.kind == Tok::String) {
      if (badEscape_ >= 0) return Fail(value, "\\x is not followed by hexadecimal digits");
      bytes.assign(value.text);
    } else if (def.type == Type::Text) {
      bytes.assign(value.text);
    } else {
      auto parsed = ParseSeparatedBytes(value.text);
      if (!parsed) return Fail(value, "\"" + std::string(value.text) + "\" is not a byte string: write bytes as aa:bb:cc or text in double quotes");
      bytes.assign(parsed->begin(), parsed->end());
    }
    if (def.type == Type::Text) usesSummary_ = true;
    n.string = int(out_.strings_.size());
    out_.strings_.push_back(std::move(bytes));
    return true;
  }

  // Bytes written aa:bb:cc, aa-bb-cc or aa.bb.cc, or one byte aa.
  static std::optional<std::string> ParseSeparatedBytes(std::string_view w) {
    std::string out;
    std::size_t i = 0;
    char separator = 0;
    while (true) {
      if (i + 2 > w.size() || !std::isxdigit(static_cast<unsigned char>(w[i])) ||
          !std::isxdigit(static_cast<unsigned char>(w[i + 1])))
        return std::nullopt;
      out += char(std::stoi(std::string(w.substr(i, 2)), nullptr, 16));
      i += 2;
      if (i == w.size()) return out;
      if (w[i] != ':' && w[i] != '-' && w[i] != '.') return std::nullopt;
      if (separator && w[i] != separator) return std::nullopt;
      separator = w[i++];
    }
  }

  bool ComparedValue(const FieldDef& def, const Token& value, Op op, Node& n) {
    const std::string shown = std::string(Spelling(value));
    if (value.kind == Tok::String && def.type != Type::Mac)
      return Fail(value, "a " + std::string(TypeWord(def.type)) + " is expected here, not a quoted text");
    const std::string_view w = value.text;
    switch (def.type) {
      case Type::Number: {
        std::optional<std::uint64_t> v = ParseNumber(w);
        if (!v) return Fail(value, shown + " is not a valid number");
        if (*v > def.max)
          return Fail(value, shown + " is too big for " + std::string(def.name) + ", at most " + std::to_string(def.max));
        n.number = *v;
        return true;
      }
      case Type::Boolean: {
        if (w == "True" || w == "true" || w == "TRUE") {
          n.number = 1;
          return true;
        }
        if (w == "False" || w == "false" || w == "FALSE") {
          n.number = 0;
          return true;
        }
        std::optional<std::uint64_t> v = ParseNumber(w);
        if (!v) return Fail(value, shown + " is not a valid boolean: use 1 or 0");
        n.number = *v != 0;
        return true;
      }
      case Type::Mac: {
        auto mac = ParseMac(w);
        if (!mac) return Fail(value, shown + " is not a valid MAC address (aa:bb:cc:dd:ee:ff)");
        std::copy(mac->begin(), mac->end(), n.address.begin());
        n.prefixBits = 48;
        return true;
      }
      case Type::Ipv4:
      case Type::Ipv6: {
        const bool v6 = def.type == Type::Ipv6;
        const std::size_t slash = w.find('/');
        const std::string address(w.substr(0, slash));
        if (inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), n.address.data()) != 1)
          return Fail(value, shown + (v6 ? " is not a valid IPv6 address" : " is not a valid IPv4 address"));
        const int all = v6 ? 128 : 32;
        n.prefixBits = std::uint8_t(all);
        if (slash != std::string_view::npos) {
          std::optional<std::uint64_t> bits = ParseDecimal(w.substr(slash + 1));
          if (!bits || *bits > std::uint64_t(all))
            return Fail(value, shown + ": the network length after / must be 0 to " + std::to_string(all));
          if (op != kEq && op != kNe) return Fail(value, "a network (/" + std::to_string(*bits) + ") can only be tested with == or !=");
          n.prefixBits = std::uint8_t(*bits);
        }
        return true;
      }
      default: return false;
    }
  }

  static std::string_view TypeWord(Type t) {
    switch (t) {
      case Type::Number: return "number";
      case Type::Boolean: return "boolean (1 or 0)";
      case Type::Ipv4: return "IPv4 address";
      case Type::Ipv6: return "IPv6 address";
      default: return "value";
    }
  }

  static std::optional<std::uint64_t> ParseDecimal(std::string_view w) {
    if (w.empty() || w.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : w) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + std::uint64_t(c - '0');
    }
    return v;
  }

  // Decimal, 0x hexadecimal, 0b binary, or octal after a leading 0.
  static std::optional<std::uint64_t> ParseNumber(std::string_view w) {
    int base = 10;
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
      base = 16;
      w.remove_prefix(2);
    } else if (w.size() > 2 && w[0] == '0' && (w[1] == 'b' || w[1] == 'B')) {
      base = 2;
      w.remove_prefix(2);
    } else if (w.size() > 1 && w[0] == '0') {
      base = 8;
      w.remove_prefix(1);
    }
    if (w.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : w) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
      if (d >= base) return std::nullopt;
      if (v > (~std::uint64_t(0) - std::uint64_t(d)) / std::uint64_t(base)) return std::nullopt;
      v = v * std::uint64_t(base) + std::uint64_t(d);
    }
    return v;
  }

  // aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabb.ccdd.eeff.
  static std::optional<std::array<std::uint8_t, 6>> ParseMac(std::string_view w) {
    std::string digits;
    if (w.size() == 17) {
      const char sep = w[2];
      if (sep != ':' && sep != '-') return std::nullopt;
      for (std::size_t i = 0; i < 17; ++i) {
        if (i % 3 == 2) {
          if (w[i] != sep) return std::nullopt;
        } else {
          digits += w[i];
        }
      }
    } else if (w.size() == 14) {
      for (std::size_t i = 0; i < 14; ++i) {
        if (i % 5 == 4) {
          if (w[i] != '.') return std::nullopt;
        } else {
          digits += w[i];
        }
      }
    } else {
      return std::nullopt;
    }
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t k = 0; k < 6; ++k) {
      const std::string_view pair = std::string_view(digits).substr(k * 2, 2);
      if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
        return std::nullopt;
      mac[k] = std::uint8_t(std::stoi(std::string(pair), nullptr, 16));
    }
    return mac;
  }

  static constexpr std::size_t kMaxNodes = 4096;
  static constexpr int kMaxDepth = 200;

  std::string_view text_;
  DisplayFilter& out_;
  FilterError& error_;
  std::size_t pos_ = 0;
  Token token_;
  std::string literal_;
  int badEscape_ = -1;
  int last_ = -1;
  int depth_ = 0;
  bool failed_ = false;

 public:
  bool usesSummary_ = false;
  bool usesFields_ = false;
  bool usesTftp_ = false;
};

std::optional<DisplayFilter> DisplayFilter::Compile(std::string_view text, FilterError& error) {
  DisplayFilter filter;
  filter.text_.assign(text);
  FilterCompiler compiler(filter.text_, filter, error);
  if (!compiler.Run()) return std::nullopt;
  filter.usesSummary_ = compiler.usesSummary_;
  filter.usesFields_ = compiler.usesFields_;
  filter.usesTftp_ = compiler.usesTftp_;
  error = {};
  return filter;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, FilterError& error) {
  std::vector<std::uint8_t> out;
  int high = -1, highAt = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == ':' || c == '-' || c == '.') {
      if (high >= 0) {
        error = {highAt, 1, "a byte needs two hexadecimal digits"};
        return std::nullopt;
      }
      continue;
    }
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) {
      error = {int(i), 1, "\"" + std::string(1, c) + "\" is not a hexadecimal digit"};
      return std::nullopt;
    }
    if (high < 0) {
      high = v;
      highAt = int(i);
    } else {
      out.push_back(std::uint8_t(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) {
    error = {highAt, 1, "a byte needs two hexadecimal digits"};
    return std::nullopt;
  }
  if (out.empty()) {
    error = {0, 0, "no bytes given"};
    return std::nullopt;
  }
  return out;
}

}  // namespace tramlet
