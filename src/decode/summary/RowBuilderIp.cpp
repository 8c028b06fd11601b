// The IP part of the row builder: address columns, ICMP / PIM / IGMP, PPPoE
// sessions, TCP and UDP with their application summaries, other protocols
// and IP fragment trains.
#include "decode/summary/LinkSummary.h"
#include "decode/summary/RowBuilder.h"
#include "decode/summary/SummaryText.h"
#include "decode/summary/TcpFlagText.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

// IP header fields (a 20-byte header is assumed).
constexpr int kIpIdentification = 4;
constexpr int kIpFlags = 6;         // flags and the top five bits of the fragment offset
constexpr int kIpFragmentLow = 7;   // low byte of the fragment offset
constexpr int kIpProtocol = 9;
constexpr int kIpSource = 12;
constexpr int kIpDest = 16;

constexpr std::uint8_t kIpMoreFragments = 0x20;
constexpr std::uint8_t kIpDontFragment = 0x40;

constexpr std::uint8_t kProtoIcmp = 1;
constexpr std::uint8_t kProtoIgmp = 2;
constexpr std::uint8_t kProtoTcp = 6;
constexpr std::uint8_t kProtoUdp = 17;
constexpr std::uint8_t kProtoPim = 103;

// Transport header fields, from the start of the transport header.
constexpr int kSourcePort = 0;
constexpr int kDestPort = 2;
constexpr int kUdpLength = 4;
constexpr int kTcpSequence = 4;
constexpr int kTcpAck = 8;
constexpr int kTcpFlags = 13;
constexpr int kTcpWindow = 14;
constexpr int kIgmpGroup = 4;

// PPPoE session header fields, in the frame.
constexpr int kPppoeSessionId = 16;
constexpr int kPppoeLength = 18;

void AppendPorts(std::string& out, std::string_view sourceLabel, std::string_view destLabel,
                 const RowFacts& facts) {
  out += sourceLabel;
  out += facts.sourcePort;
  out += destLabel;
  out += facts.destPort;
}

}  // namespace

void RowBuilder::SummarizeIp(const FrameBytes& f, bool pppoe, int rowIndex, FrameRow& row,
                             RowFacts& facts) {
  const LayerOffsets layers = FixedLayerOffsets(pppoe ? kPppoeShift : 0);
  const long ip = layers.network;
  const std::uint8_t protocol = f.u8(ip + kIpProtocol);
  const std::uint8_t flags = f.u8(ip + kIpFlags);
  facts.ip = true;
  facts.ipProtocol = protocol;
  row.dest.clear();
  AppendDottedText(row.dest, f, ip + kIpDest);
  row.source.clear();
  AppendDottedText(row.source, f, ip + kIpSource);

  const bool unfragmented = (flags == 0 || flags == kIpDontFragment) && f.u8(ip + kIpFragmentLow) == 0;
  if ((protocol == kProtoTcp || protocol == kProtoUdp) && unfragmented) {
    SummarizeTcpUdp(f, layers, protocol, row, facts);
    return;
  }
  std::string& out = row.summary;
  const long t = layers.transport;
  switch (protocol) {
    case kProtoIcmp:
      out += "ICMP: Type = ";
      AppendDecimal(out, f.u8(t));
      out += " Code = ";
      AppendDecimal(out, f.u8(t + 1));
      return;
    case kProtoPim:
      out += "PIM: Version::Message Type = ";
      AppendHex2(out, f.u8(t));
      out += " ( Hex )";
      return;
    case kProtoIgmp:
      out += "IGMP: Group Address = ";
      AppendDottedText(out, f, t + kIgmpGroup);
      return;
    default:
      break;
  }
  if (pppoe) {
    // Fragments and other protocols inside a session: the session itself.
    SetMacColumns(f, row);
    out += typeName_;
    out += ": Session ID = ";
    AppendDecimal(out, f.be16(kPppoeSessionId));
    out += ", Length = ";
    AppendDecimal(out, f.be16(kPppoeLength));
    return;
  }
  SummarizeOtherIp(f, layers, protocol, rowIndex, row, facts);
}

void RowBuilder::SummarizeTcpUdp(const FrameBytes& f, const LayerOffsets& layers, std::uint8_t protocol,
                                 FrameRow& row, RowFacts& facts) {
  const long t = layers.transport;
  const std::uint16_t sport = f.be16(t + kSourcePort);
  const std::uint16_t dport = f.be16(t + kDestPort);
  AppendDecimal(facts.sourcePort, sport);
  AppendDecimal(facts.destPort, dport);

  const bool udp = protocol == kProtoUdp;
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

// Other IP protocols, and TCP / UDP fragments. One fragment train is followed
// at a time: its first fragment (more-fragments set, offset below 2048) opens
// it, and the later fragments of the same datagram refer back to that row.
// A fragment is a continuation only while a train is pending, so datagrams
// with identification 0 (Linux sends many unfragmented ones) are not taken
// for fragments of nothing. The train closes with the fragment that has
// more-fragments clear, whatever its offset.
void RowBuilder::SummarizeOtherIp(const FrameBytes& f, const LayerOffsets& layers, std::uint8_t protocol,
                                  int rowIndex, FrameRow& row, RowFacts& facts) {
  const long ip = layers.network;
  const std::uint8_t flags = f.u8(ip + kIpFlags);
  const std::uint16_t id = f.be16(ip + kIpIdentification);
  std::string& out = row.summary;

  if (flags == kIpMoreFragments && !train_.Pending()) {
    train_.firstNumber = rowIndex + 1;
    train_.identification = id;
  } else if (train_.Pending() && id == train_.identification) {
    out += typeName_;
    out += ": Continue for No. = ";
    AppendSigned(out, train_.firstNumber);
    if ((flags & kIpMoreFragments) == 0) train_ = {};
    return;
  }

  if (!Lookup(KeyKind::IpProtocol, protocol, ipName_)) {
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
  AppendPorts(out, flags == kIpMoreFragments ? ": Packet Fragmentation, Sour-port = " : ": Sour-port = ",
              ", Dest-port = ", facts);
}

}  // namespace tramlet
