// IP and the protocols carried in it whose checksum the decoder verifies
// (and repairs): the IP header's, the rest of the packet for ICMP, IGMP and
// PIM, and UDP's over the datagram and the pseudo header. TCP has its own
// file (Tcp.cpp).
#include "decode/Protocols.h"

namespace tramlet {

extern const ProtocolDescriptor kIpProtocol, kIcmpProtocol, kIgmpProtocol, kPimProtocol, kUdpProtocol;
const ProtocolDescriptor kIpProtocol{.name = "IP", .checksum = {ChecksumCover::IpHeader, false, kIpChecksumAt}};
const ProtocolDescriptor kIcmpProtocol{.name = "ICMP",
                                       .checksum = {ChecksumCover::RestOfPacket, true, kIcmpChecksumAt},
                                       .filterParent = "IP"};
const ProtocolDescriptor kIgmpProtocol{.name = "IGMP",
                                       .checksum = {ChecksumCover::RestOfPacket, true, kIcmpChecksumAt}};
const ProtocolDescriptor kPimProtocol{.name = "PIM",
                                      .checksum = {ChecksumCover::RestOfPacket, true, kIcmpChecksumAt}};
const ProtocolDescriptor kUdpProtocol{.name = "UDP",
                                      .checksum = {ChecksumCover::UdpSegment, true, kUdpChecksumAt},
                                      .filterParent = "IP"};

}  // namespace tramlet
