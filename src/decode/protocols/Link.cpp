// The link-level protocols with behaviour of their own: the header lines of
// ARP (which RARP frames are decoded as) and LLC, the PPPoE layer that lies
// before the shift it brings, and the CDP and IPX checksums, shown as not
// verified.
#include "decode/Protocols.h"

namespace tramlet {

extern const ProtocolDescriptor kArpProtocol, kLlcProtocol, kPppoeProtocol, kCdpProtocol, kIpxProtocol;
const ProtocolDescriptor kArpProtocol{.name = "ARP", .headerTitle = "ARP/RARP frame"};
const ProtocolDescriptor kLlcProtocol{.name = "LLC", .headerTitle = "LLC Header"};
const ProtocolDescriptor kPppoeProtocol{.name = "PPPOE", .ranges = {.unshifted = true}};
const ProtocolDescriptor kCdpProtocol{.name = "CDP", .checksum = {ChecksumCover::NotVerified, false, 0}};
const ProtocolDescriptor kIpxProtocol{.name = "IPX", .checksum = {ChecksumCover::NotVerified, false, 0}};

}  // namespace tramlet
