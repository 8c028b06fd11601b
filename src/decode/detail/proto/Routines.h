// Internal: the routines for the variable parts, each in its protocol's file
// under decode/protocols/.
#pragma once

#include "decode/detail/Walker.h"

namespace tramlet::detail {

std::size_t TcpOptions(Walk& w, std::string_view label, std::size_t index);  // Tcp.cpp
std::size_t HttpLines(Walk& w, std::string_view label, std::size_t index);   // Http.cpp
std::size_t TextLines(Walk& w, std::string_view label, std::size_t index);   // TextLines.cpp
std::size_t TftpParts(Walk& w, std::string_view label, std::size_t index);   // Tftp.cpp
std::size_t DnsName(Walk& w, std::string_view label, std::size_t index);     // Dns.cpp
std::size_t SnmpElements(Walk& w, std::string_view label, std::size_t index);  // Snmp.cpp
std::size_t RadiusAttributes(Walk& w, std::string_view label, std::size_t index);  // Radius.cpp
std::size_t Ipv6Fields(Walk& w, std::string_view label, std::size_t index);  // Ipv6.cpp
std::size_t Icmpv6Body(Walk& w, std::string_view label, std::size_t index);  // Ipv6.cpp
std::size_t BpduType(Walk& w, std::string_view label, std::size_t index);    // Bpdu.cpp
std::size_t IgmpGroups(Walk& w, std::string_view label, std::size_t index);  // Igmp.cpp

// "Line N" items and definitions, one per line of text from pos to the end of
// the frame; a line ends at (and takes) the terminator byte, its text at the
// terminator or at a zero byte. With stopAtBlankLine the walk ends after a
// line that is followed by a carriage return (the empty line that closes a
// header block).
void AddTextLines(Walk& w, long pos, std::uint8_t terminator, bool stopAtBlankLine);  // TextLines.cpp

// Text before " =" of an item's text: the label its definition carries.
inline std::string_view LabelOf(std::string_view text) {
  std::size_t eq = text.find(" =");
  return eq == std::string_view::npos ? text : text.substr(0, eq);
}

}  // namespace tramlet::detail
