// The link-level protocols with behaviour of their own: the header lines of
// ARP (which RARP frames are decoded as) and LLC, the PPPoE layer and the
// name of the PPP protocol a session frame carries besides IP, and the CDP
// and IPX checksums, shown as not verified.
#include "common/LayerOffsets.h"
#include "decode/Protocols.h"

namespace tramlet {
namespace {

// The line naming a session's PPP protocol selects the PPP protocol field.
std::optional<ByteRange> PppoeField(const detail::FieldLineFacts& l) {
  if (l.label == "PPP Protocol Name")
    return detail::CutRange(l.base + kPppoeProtocolAt, l.base + kPppoeProtocolAt + 2, l.frameLength);
  return detail::CutRange(l.start, l.start + l.length, l.frameLength);
}

}  // namespace

extern const ProtocolDescriptor kArpProtocol, kLlcProtocol, kPppoeProtocol, kCdpProtocol, kIpxProtocol;
const ProtocolDescriptor kArpProtocol{.name = "ARP", .headerTitle = "ARP/RARP frame"};
const ProtocolDescriptor kLlcProtocol{.name = "LLC", .headerTitle = "LLC Header"};
const ProtocolDescriptor kPppoeProtocol{.name = "PPPOE", .ranges = {.field = PppoeField}};
const ProtocolDescriptor kCdpProtocol{.name = "CDP", .checksum = {ChecksumCover::NotVerified, false, 0}};
const ProtocolDescriptor kIpxProtocol{.name = "IPX", .checksum = {ChecksumCover::NotVerified, false, 0}};

}  // namespace tramlet
