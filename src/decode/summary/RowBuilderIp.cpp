// The IP part of the row builder: address columns (IPv4 and IPv6), ICMP /
// ICMPv6 / PIM / IGMP, PPPoE sessions, TCP and UDP with their application
// summaries, other protocols and IP fragment trains. Every layer is read
// where the frame has it (LayerOffsets): after tags, IPv4 options, IPv6
// extension headers and TCP options.
#include "common/AddressText.h"
#include "common/WireNumbers.h"
#include "decode/summary/LinkSummary.h"
#include "decode/summary/RowBuilder.h"
#include "decode/summary/SummaryText.h"
#include "decode/summary/TcpFlagText.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

// IPv4 header fields.
constexpr int kIpFlags = 6;         // flags and the top five bits of the fragment offset
constexpr int kIpFragmentLow = 7;   // low byte of the fragment offset
constexpr int kIpSource = 12;
constexpr int kIpDest = 16;
// IPv6 header fields.
constexpr int kIpv6Source = 8;
constexpr int kIpv6Dest = 24;

constexpr std::uint8_t kIpMoreFragments = 0x20;
constexpr std::uint8_t kIpDontFragment = 0x40;

// Transport header fields, from the start of the transport header.
constexpr int kSourcePort = 0;
constexpr int kDestPort = 2;
constexpr int kUdpLength = 4;
constexpr int kTcpSequence = 4;
constexpr int kTcpAck = 8;
constexpr int kTcpFlags = 13;
constexpr int kTcpWindow = 14;
constexpr int kIgmpGroup = 4;
// An IGMPv3 membership report carries group records instead: the first
// record's multicast address follows the 8-byte header and the record's
// type, auxiliary length and source count.
constexpr std::uint8_t kIgmpV3Report = 0x22;
constexpr int kIgmpV3FirstGroup = 12;
constexpr int kIcmpv6Target = 8;  // neighbour solicitation, advertisement, redirect

// ICMPv6 messages that name a target address.
constexpr std::uint8_t kNeighbourSolicitation = 135;
constexpr std::uint8_t kNeighbourAdvertisement = 136;
constexpr std::uint8_t kRedirect = 137;

// PPPoE session header fields, after the Ethernet header and its tags.
constexpr int kPppoeSessionId = 2;
constexpr int kPppoeLength = 4;

void AppendPorts(std::string& out, std::string_view sourceLabel, std::string_view destLabel,
                 const RowFacts& facts) {
  out += sourceLabel;
  out += facts.sourcePort;
  out += destLabel;
  out += facts.destPort;
}

bool Ipv6(const LayerOffsets& layers) { return layers.kind == NetworkKind::Ipv6; }

// An IPv4 packet with no fragment field set but don't-fragment (the flags
// byte 0x00 or 0x40, offset 0), or an IPv6 packet with no fragment header or
// one that is its datagram's only fragment.
bool Unfragmented(const FrameBytes& f, const LayerOffsets& layers) {
  if (Ipv6(layers)) return !layers.moreFragments && !layers.laterFragment;
  const std::uint8_t flags = f.u8(layers.network + kIpFlags);
  return (flags == 0 || flags == kIpDontFragment) && f.u8(layers.network + kIpFragmentLow) == 0;
}

// The first fragment of a datagram in several: offset 0, more fragments
// (IPv4: the flags byte exactly 0x20).
bool FirstFragment(const FrameBytes& f, const LayerOffsets& layers) {
  if (Ipv6(layers)) return layers.moreFragments && !layers.laterFragment;
  return f.u8(layers.network + kIpFlags) == kIpMoreFragments && f.u8(layers.network + kIpFragmentLow) == 0;
}

}  // namespace

void RowBuilder::SummarizeIp(const FrameBytes& f, const LayerOffsets& layers, int rowIndex, FrameRow& row,
                             RowFacts& facts) {
  const long ip = layers.network;
  const std::uint8_t protocol = layers.ipProtocol;
  facts.ip = true;
  facts.ipProtocol = protocol;
  row.dest.clear();
  row.source.clear();
  if (Ipv6(layers)) {
    AppendIpv6Text(row.dest, f, ip + kIpv6Dest);
    AppendIpv6Text(row.source, f, ip + kIpv6Source);
  } else {
    AppendDottedText(row.dest, f, ip + kIpDest);
    AppendDottedText(row.source, f, ip + kIpSource);
  }

  std::string& out = row.summary;
  if (layers.laterFragment) {
    if (!layers.pppoe) {
      SummarizeContinuation(layers, row);
      return;
    }
  } else if ((protocol == kIpProtocolTcp || protocol == kIpProtocolUdp) && Unfragmented(f, layers)) {
    SummarizeTcpUdp(f, layers, protocol, row, facts);
    return;
  } else {
    const long t = layers.transport;
    switch (protocol) {
      case kIpProtocolIcmp:
        out += "ICMP: Type = ";
        AppendDecimal(out, f.u8(t));
        out += " Code = ";
        AppendDecimal(out, f.u8(t + 1));
        break;
      case kIpProtocolIcmpv6: {
        if (!Ipv6(layers)) break;
        const std::uint8_t type = f.u8(t);
        out += "ICMPV6: Type = ";
        AppendDecimal(out, type);
        out += " Code = ";
        AppendDecimal(out, f.u8(t + 1));
        if (type == kNeighbourSolicitation || type == kNeighbourAdvertisement || type == kRedirect) {
          out += ", Target = ";
          AppendIpv6Text(out, f, t + kIcmpv6Target);
        }
        break;
      }
      case kIpProtocolPim:
        out += "PIM: Version::Message Type = ";
        AppendHex2(out, f.u8(t));
        out += " ( Hex )";
        break;
      case kIpProtocolIgmp:
        out += "IGMP: Group Address = ";
        AppendDottedText(out, f, t + (f.u8(t) == kIgmpV3Report ? kIgmpV3FirstGroup : kIgmpGroup));
        break;
      default:
        break;
    }
    if (!out.empty()) {
      // A first fragment opens its train like a TCP or UDP one.
      if (!layers.pppoe && FirstFragment(f, layers)) OpenTrain(layers, rowIndex);
      return;
    }
  }
  if (layers.pppoe) {
    // Fragments and other protocols inside a session: the session itself.
    SetMacColumns(f, row);
    AppendSessionText(f, layers, out);
    return;
  }
  SummarizeOtherIp(f, layers, FirstFragment(f, layers), rowIndex, row, facts);
}

void RowBuilder::SummarizeTcpUdp(const FrameBytes& f, const LayerOffsets& layers, std::uint8_t protocol,
                                 FrameRow& row, RowFacts& facts) {
  const long t = layers.transport;
  const std::uint16_t sport = f.be16(t + kSourcePort);
  const std::uint16_t dport = f.be16(t + kDestPort);
  AppendDecimal(facts.sourcePort, sport);
  AppendDecimal(facts.destPort, dport);

  const bool udp = protocol == kIpProtocolUdp;
  const KeyKind portKey = udp ? KeyKind::UdpPort : KeyKind::TcpPort;
  const bool found = Lookup(portKey, sport, portName_) || Lookup(portKey, dport, portName_);
  std::string& out = row.summary;
  if (found) {
    const AppContext ctx{f, layers, tree_, app_};
    if (SummarizeApplication(ctx, portName_, out) == SummaryResult::Text) return;
    out.clear();  // no summary for this frame: the plain text below
  }
  if (udp) {
    AppendPorts(out, "UDP: Source port = ", ", Destination port = ", facts);
    out += ", Length = ";
    AppendDecimal(out, f.be16(t + kUdpLength));
    return;
  }
  AppendPorts(out, "TCP: S-port = ", ", D-port = ", facts);
  out += TcpFlagText(f.u8(t + kTcpFlags));
  // A port with a protocol entry but no summary for this segment says "Seq".
  out += found ? ", Seq = " : ", Sequence = ";
  AppendDecimal(out, f.be32(t + kTcpSequence));
  out += ", Ack = ";
  AppendDecimal(out, f.be32(t + kTcpAck));
  out += ", Win = ";
  AppendDecimal(out, f.be16(t + kTcpWindow));
}

// One fragment train is followed at a time: the first fragment of a datagram
// opens it when none is pending, and the later fragments of the same datagram
// refer back to that row. The train closes with the fragment that has
// more-fragments clear.
void RowBuilder::OpenTrain(const LayerOffsets& layers, int rowIndex) {
  if (train_.Pending()) return;
  train_.firstNumber = rowIndex + 1;
  train_.identification = layers.fragmentId;
  train_.ipv6 = Ipv6(layers);
}

// A fragment after the first carries no upper-layer header, whatever its
// protocol: it refers to the row of its first fragment when that train is
// followed, else names its datagram and where in it the fragment lies.
void RowBuilder::SummarizeContinuation(const LayerOffsets& layers, FrameRow& row) {
  std::string& out = row.summary;
  out += typeName_;
  if (train_.Pending() && train_.identification == layers.fragmentId && train_.ipv6 == Ipv6(layers)) {
    out += ": Continue for No. = ";
    AppendSigned(out, train_.firstNumber);
    if (!layers.moreFragments) train_ = {};
    return;
  }
  out += ": Continue, Identification = ";
  AppendDecimal(out, layers.fragmentId);
  out += ", Offset = ";
  AppendDecimal(out, std::uint64_t(layers.fragmentOffset));
}

// Other IP protocols, and the first fragments of TCP and UDP datagrams.
// A first fragment opens a train only when none is pending, so datagrams with
// identification 0 (Linux sends many unfragmented ones) are not taken for
// fragments of nothing.
void RowBuilder::SummarizeOtherIp(const FrameBytes& f, const LayerOffsets& layers, bool firstFragment,
                                  int rowIndex, FrameRow& row, RowFacts& facts) {
  std::string& out = row.summary;
  if (firstFragment) OpenTrain(layers, rowIndex);

  if (!Lookup(KeyKind::IpProtocol, layers.ipProtocol, ipName_)) {
    out += typeName_;
    out += ": Sour-Address = ";
    out += row.source;
    out += ", Dest-Address = ";
    out += row.dest;
    return;
  }
  const long t = layers.transport;
  AppendDecimal(facts.sourcePort, f.be16(t + kSourcePort));
  AppendDecimal(facts.destPort, f.be16(t + kDestPort));
  out += ipName_;
  AppendPorts(out, firstFragment ? ": Packet Fragmentation, Sour-port = " : ": Sour-port = ", ", Dest-port = ",
              facts);
}

void RowBuilder::AppendSessionText(const FrameBytes& f, const LayerOffsets& layers, std::string& out) const {
  out += typeName_;
  out += ": Session ID = ";
  AppendDecimal(out, f.be16(layers.link + kPppoeSessionId));
  out += ", Length = ";
  AppendDecimal(out, f.be16(layers.link + kPppoeLength));
}

}  // namespace tramlet
