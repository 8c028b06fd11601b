// IP and the protocols carried in it whose checksum the decoder verifies
// (and repairs): the IP header's (options included), the rest of the packet
// for ICMP, IGMP and PIM, and UDP's over the datagram and the pseudo header.
// TCP and IGMP have their own files (Tcp.cpp, Igmp.cpp), IPv6 and ICMPv6
// theirs (Ipv6.cpp).
#include "common/LayerOffsets.h"
#include "decode/Protocols.h"

namespace tramlet {
extern const ProtocolDescriptor kIpProtocol, kIcmpProtocol, kPimProtocol, kUdpProtocol;
// An IP header with options gets a definition of them for its frame.
const ProtocolDescriptor kIpProtocol{.name = "IP",
                                     .freshDefinitions = true,
                                     .checksum = {ChecksumCover::IpHeader, false, kIpChecksumAt}};
const ProtocolDescriptor kIcmpProtocol{.name = "ICMP",
                                       .checksum = {ChecksumCover::RestOfPacket, true, kIcmpChecksumAt},
                                       .filterParent = "IP"};
const ProtocolDescriptor kPimProtocol{.name = "PIM",
                                      .checksum = {ChecksumCover::RestOfPacket, true, kIcmpChecksumAt}};
const ProtocolDescriptor kUdpProtocol{.name = "UDP",
                                      .checksum = {ChecksumCover::UdpSegment, true, kUdpChecksumAt},
                                      .filterParent = "IP"};

}  // namespace tramlet
