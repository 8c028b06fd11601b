// Internet checksum verification (and repair) of "CheckSum" fields, by the
// checksum rule of the protocol's descriptor (which bytes are covered, where
// the repair writes); CDP and IPX checksums are shown unverified.
#include <array>
#include <cstring>

#include "common/LayerOffsets.h"
#include "decode/Protocols.h"
#include "decode/detail/DetailDecoder.h"
#include "decode/detail/FieldCodes.h"
#include "decode/detail/Format.h"

namespace tramlet {

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += std::uint32_t(bytes[i] | bytes[i + 1] << 8);
  if (i < bytes.size()) sum += bytes[i];
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum = (sum >> 16) + (sum & 0xFFFF);
  return std::uint16_t(~sum & 0xFFFF);
}

namespace detail {
namespace {

constexpr std::uint16_t kNotVerified = 0xFFFD;

// The checksum of `count` frame bytes from `from` (bounded by the captured
// bytes), with the two bytes at copy offset `zeroAt` taken as 0.
std::uint16_t CopyChecksum(const FrameBytes& f, long from, long count, long zeroAt) {
  std::array<std::uint8_t, 4 * 1514> copy;  // only the first count bytes are used
  long available = f.length() - from;
  if (count > available) count = available;
  if (count < 0 || from < 0) count = 0;
  if (count > long(copy.size())) count = long(copy.size());
  if (count > 0) std::memcpy(copy.data(), f.frame().data() + from, std::size_t(count));
  for (long k = zeroAt; k < zeroAt + 2 && k < count; ++k) copy[std::size_t(k)] = 0;
  return InternetChecksum(std::span(copy.data(), std::size_t(count)));
}

// Where the IP datagram ends by its header: the IPv4 total length, or the
// IPv6 payload length after the fixed header.
long IpEnd(const Walk& w) {
  const LayerOffsets& o = w.layers;
  return o.kind == NetworkKind::Ipv6
             ? o.network + kIpv6HeaderLength + long(w.frame.be16(o.network + kIpv6PayloadLengthAt))
             : o.network + long(w.frame.be16(o.network + kIpTotalLengthAt));
}

// True when the IP header says the segment goes on past the captured bytes
// (a frame cut short): its checksum cannot be verified.
bool SegmentCut(const Walk& w, long length) {
  return IpEnd(w) > w.length() || w.layers.transport + length > w.length();
}

// The transport segment's length: from the segment to the datagram's end,
// never more than the captured bytes (Ethernet padding is not part of the
// segment).
long SegmentLength(const Walk& w) {
  const LayerOffsets& o = w.layers;
  long total = IpEnd(w) - o.transport;
  long available = w.length() - o.transport;
  if (total > available) total = available;
  return total < 0 ? 0 : total;
}

// Segment checksum plus the pseudo header: IPv4's addresses, zero,
// protocol, L; IPv6's addresses, L in four bytes, three zeros, next header.
std::uint16_t WithPseudoHeader(const Walk& w, std::uint16_t segment, std::uint8_t protocol, long l) {
  std::array<std::uint8_t, 40> pseudo{};
  std::size_t n = 0;
  if (w.layers.kind == NetworkKind::Ipv6) {
    for (int k = 0; k < 32; ++k) pseudo[n++] = w.frame.u8(w.layers.network + kIpv6AddressesAt + k);
    pseudo[n++] = std::uint8_t(l >> 24 & 0xFF);
    pseudo[n++] = std::uint8_t(l >> 16 & 0xFF);
    pseudo[n++] = std::uint8_t(l >> 8 & 0xFF);
    pseudo[n++] = std::uint8_t(l & 0xFF);
    n += 3;
    pseudo[n++] = protocol;
  } else {
    for (int k = 0; k < 8; ++k) pseudo[n++] = w.frame.u8(w.layers.network + kIpAddressesAt + k);
    ++n;
    pseudo[n++] = protocol;
    pseudo[n++] = std::uint8_t(l >> 8 & 0xFF);
    pseudo[n++] = std::uint8_t(l & 0xFF);
  }
  std::uint32_t sum = std::uint32_t(segment) + InternetChecksum(std::span(pseudo.data(), n));
  if (sum >= 0xFFFF) sum += 1;
  return std::uint16_t(sum & 0xFFFF);
}

}  // namespace

void AppendChecksumValue(Walk& w, std::string& out, long pos) {
  const LayerOffsets& o = w.layers;
  const std::uint16_t stored = w.frame.le16(pos);
  const ProtocolDescriptor* protocol = FindProtocol(w.name);
  const ChecksumRule* rule = protocol && protocol->checksum.cover != ChecksumCover::None ? &protocol->checksum : nullptr;
  bool computed = rule != nullptr;
  std::uint16_t k = 0;
  if (rule) {
    switch (rule->cover) {
      case ChecksumCover::None:
        break;
      case ChecksumCover::IpHeader:
        k = CopyChecksum(w.frame, o.network, o.transport - o.network, kIpChecksumAt);
        break;
      case ChecksumCover::RestOfPacket: {
        // Over IPv6 (ICMPv6, PIM) the pseudo header is covered too.
        const long l = SegmentLength(w);
        if (SegmentCut(w, l)) computed = false;
        k = CopyChecksum(w.frame, o.transport, l, kIcmpChecksumAt);
        if (o.kind == NetworkKind::Ipv6) k = WithPseudoHeader(w, k, o.ipProtocol, l);
        break;
      }
      case ChecksumCover::TcpSegment: {
        long l = SegmentLength(w);
        if (SegmentCut(w, l)) computed = false;
        k = WithPseudoHeader(w, CopyChecksum(w.frame, o.transport, l, kTcpChecksumAt), 6, l);
        break;
      }
      case ChecksumCover::UdpSegment: {
        long l = w.frame.be16(o.transport + kUdpLengthAt);
        if (stored == 0 || SegmentCut(w, l)) computed = false;
        else k = WithPseudoHeader(w, CopyChecksum(w.frame, o.transport, l, kUdpChecksumAt), 17, l);
        break;
      }
      case ChecksumCover::NotVerified:
        k = kNotVerified;
        break;
    }
  }
  const bool notVerified = rule && rule->cover == ChecksumCover::NotVerified;
  if (computed && !notVerified && w.repair) {
    const long at = (rule->inTransportHeader ? o.transport : o.network) + rule->at;
    if (w.Inside(at, 2) && std::size_t(at + 2) <= w.block.size()) {
      w.block[std::size_t(at)] = std::uint8_t(k & 0xFF);
      w.block[std::size_t(at + 1)] = std::uint8_t(k >> 8);
    }
  }
  const std::uint16_t current = w.frame.le16(pos);
  if (computed && !notVerified && k == stored)
    Appendf(out, "%d, Hex = %04hX (Correct)", int(stored), stored);
  else if (!computed || notVerified || stored == 0)
    Appendf(out, "%d, Hex = %04hX", int(current), current);
  else if (w.repair)
    Appendf(out, "%d, Hex = %04hX (Correct)", int(k), k);
  else
    Appendf(out, "%d, Hex = %04hX (CRC Error = %d)", int(stored), stored, int(k));
}

}  // namespace detail
}  // namespace tramlet
