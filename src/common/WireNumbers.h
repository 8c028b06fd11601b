// Numbers the wire protocols assign and the code names: EtherTypes, PPP
// protocols, IP protocol numbers, IPv6 extension headers and the service
// ports the decoders test. Each is defined here once; positions of fields
// inside a header live in LayerOffsets.h and beside their decoder.
#pragma once

#include <cstdint>
#include <string_view>

namespace tramlet {

// EtherTypes (after the source address, or after the VLAN tags).
inline constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
inline constexpr std::uint16_t kEtherTypeArp = 0x0806;
inline constexpr std::uint16_t kEtherTypeRarp = 0x8035;
inline constexpr std::uint16_t kEtherTypeIpv6 = 0x86DD;
inline constexpr std::uint16_t kEtherTypePppoeSession = 0x8864;
inline constexpr std::uint16_t kEtherTypeVlan = 0x8100;         // 802.1Q customer tag
inline constexpr std::uint16_t kEtherTypeServiceVlan = 0x88A8;  // 802.1ad service tag
inline constexpr std::uint16_t kEtherTypeOldServiceVlan = 0x9100;
// The smallest value of the type field that is an EtherType; below it the
// field is an 802.3 length.
inline constexpr std::uint16_t kFirstEtherType = 0x0600;

// PPP protocols inside a PPPoE session: the two that carry IP, and the
// control protocols a session shows by name.
inline constexpr std::uint16_t kPppProtocolIpv4 = 0x0021;
inline constexpr std::uint16_t kPppProtocolIpv6 = 0x0057;
inline constexpr std::uint16_t kPppProtocolLcp = 0xC021;
inline constexpr std::uint16_t kPppProtocolIpcp = 0x8021;
inline constexpr std::uint16_t kPppProtocolPap = 0xC023;
inline constexpr std::uint16_t kPppProtocolChap = 0xC223;
inline constexpr std::uint16_t kPppProtocolIpv6cp = 0x8057;
inline constexpr std::uint16_t kPppProtocolCcp = 0x80FD;

// The name of a PPP control protocol ("LCP" ...), empty for any other.
constexpr std::string_view PppControlProtocolName(std::uint16_t protocol) {
  switch (protocol) {
    case kPppProtocolLcp: return "LCP";
    case kPppProtocolIpcp: return "IPCP";
    case kPppProtocolPap: return "PAP";
    case kPppProtocolChap: return "CHAP";
    case kPppProtocolIpv6cp: return "IPV6CP";
    case kPppProtocolCcp: return "CCP";
    default: return {};
  }
}

// IP protocol numbers (IPv4 protocol, IPv6 next header after the extension
// headers).
inline constexpr std::uint8_t kIpProtocolIcmp = 1;
inline constexpr std::uint8_t kIpProtocolIgmp = 2;
inline constexpr std::uint8_t kIpProtocolTcp = 6;
inline constexpr std::uint8_t kIpProtocolUdp = 17;
inline constexpr std::uint8_t kIpProtocolIcmpv6 = 58;
inline constexpr std::uint8_t kIpProtocolPim = 103;

// IPv6 extension headers, as next-header values.
inline constexpr std::uint8_t kIpv6HopByHop = 0;
inline constexpr std::uint8_t kIpv6Routing = 43;
inline constexpr std::uint8_t kIpv6Fragment = 44;
inline constexpr std::uint8_t kIpv6Authentication = 51;
inline constexpr std::uint8_t kIpv6DestinationOptions = 60;

// Service ports the code tests by number (the port map names the rest).
inline constexpr std::uint16_t kPortFtpData = 20;
inline constexpr std::uint16_t kPortFtp = 21;
inline constexpr std::uint16_t kPortSmtp = 25;
inline constexpr std::uint16_t kPortTftp = 69;
inline constexpr std::uint16_t kPortPop3 = 110;

}  // namespace tramlet
