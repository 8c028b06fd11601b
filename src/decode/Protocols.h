// The protocols with behaviour of their own. Which protocols exist, how they
// are recognised and which fields they have comes from the definition files
// (Protocol/NAME.Pro); what a protocol adds in code is named by its one
// descriptor, kept in its own file under protocols/ and listed once in
// Protocols.cpp. Everything is looked up by the entry name, compared whole.
// docs/protocols.md lists every place a new protocol touches.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "decode/detail/RangeRules.h"
#include "decode/detail/Walker.h"
#include "decode/summary/ApplicationSummary.h"

namespace tramlet {

// What happens to a protocol's definitions when a row naming it is selected,
// before its frame is decoded.
enum class RestoreRule : std::uint8_t {
  Keep,     // the definitions the last decode left stay
  Loaded,   // back to the definitions as loaded from the file
  OneLine,  // back to the one definition "Line_1,0"
};

// The bytes a "CheckSum" field covers.
enum class ChecksumCover : std::uint8_t {
  None,          // not a checksum the decoder knows: the value as it stands
  IpHeader,      // the IP header
  RestOfPacket,  // the IP payload (ICMP, IGMP, PIM)
  TcpSegment,    // the segment and the pseudo header
  UdpSegment,    // the datagram (UDP length) and the pseudo header; 0 means none
  NotVerified,   // shown as not verified
};
struct ChecksumRule {
  ChecksumCover cover = ChecksumCover::None;
  bool inTransportHeader = false;  // the field lies in the transport header, else in the IP header
  int at = 0;                      // its place in that header (the repair writes there)
};

// A descriptor names only the members it sets (designated initializers).
// Every member has a default initializer, `{}` where nothing else is meant:
// GCC's -Wextra warns about a member a designated initializer leaves out
// unless it has one.
struct ProtocolDescriptor {
  std::string_view name{};
  // The content text of the rows of an application protocol, null for none.
  AppSummaryFn summary = nullptr;
  // The variable-code definitions (other than 1, 2, 4, 6 and the bit
  // codes); null: a byte dump of |code| bytes.
  detail::VariableRoutine routine = nullptr;
  // A variable-code field shown as a byte dump even so.
  std::string_view dumpedLabel{};
  RestoreRule restore = RestoreRule::Keep;
  // The routine rewrites the definitions of every frame from the entry's
  // own: each decode of the layer starts from them.
  bool freshDefinitions = false;
  // A TCP application protocol whose lines follow this many bytes of TCP
  // options (FTP''s data connection): its layer starts that far before the
  // payload when the TCP header holds the options, else right after a
  // 20-byte TCP header, and its decode skips the bytes itself.
  int optionBytesSkipped = 0;
  // The text between the dashes of the layer's header line; empty: NAME frame.
  std::string_view headerTitle{};
  detail::RangeRules ranges{};
  ChecksumRule checksum{};
  // The protocol's item in the capture filter's protocol tree sits under
  // this one ("TCP", "UDP"); empty when it has none there.
  std::string_view filterParent{};
};

// The descriptor of the protocol named `name`, or null.
const ProtocolDescriptor* FindProtocol(std::string_view name);
// Every descriptor, in the order of the list.
std::span<const ProtocolDescriptor* const> AllProtocols();

}  // namespace tramlet
