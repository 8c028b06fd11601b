// The fields and protocols of the display filter's language, shared by its
// compiler (FilterCompiler.cpp) and its tests of a frame (DisplayFilter.cpp).
#pragma once

#include <cstdint>
#include <string_view>

namespace tramlet::filter_language {

// The kind of value a field compares as. Every protocol name in kFields has Type::Protocol.
enum class Type : std::uint8_t { Protocol, Number, Boolean, Mac, Ipv4, Ipv6, Bytes, Text };

// Enumerators before the "protocols" mark are value fields, and those after are protocols. No
// kFields entry names Field::Frame, because "frame" resolves to FrameBytes.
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

// Links one filter-language name to its field and value type.
struct FieldDef {
  std::string_view name;
  Field field;
  Type type;
  // Left at 0 for types other than Number. For example, vlan.id has 0x0FFF, a 12-bit id.
  std::uint64_t max = 0;  // Number: the largest value the field holds
};

// The largest values of unsigned 8-, 16- and 32-bit fields.
inline constexpr std::uint64_t kU8 = 0xFF, kU16 = 0xFFFF, kU32 = 0xFFFFFFFF;

// The names are distinct, but two of them ("summary" and "_ws.col.info") map to the same
// Field::Summary.
inline constexpr FieldDef kFields[] = {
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

// A linear, case-sensitive exact match, so "TCP.port" gives nullptr. A non-null result points into
// the static table and stays valid.
inline const FieldDef* FindField(std::string_view name) {
  for (const FieldDef& d : kFields)
    if (d.name == name) return &d;
  return nullptr;
}

// Mac gives 6 and Ipv4 gives 4. Every other type, not only Ipv6, gives 16.
inline int AddressSize(Type t) { return t == Type::Mac ? 6 : t == Type::Ipv4 ? 4 : 16; }

// Comparison operators equal, not equal, less, less or equal, greater, greater or equal. The enum
// is unscoped, so they convert to 0..5.
enum Op : std::uint8_t { kEq, kNe, kLt, kLe, kGt, kGe };

}  // namespace tramlet::filter_language
