#include "decode/summary/LinkSummary.h"

#include <array>

#include "common/Text.h"
#include "common/WireNumbers.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

constexpr int kDestMacPos = 0;
constexpr int kSourceMacPos = 6;

struct FallbackText {
  std::uint8_t lengthLow;  // byte 13, with byte 12 zero: an 802.3 length
  std::string_view text;
};

// 802.3 frames known by their length alone (browser and logon announcements
// have fixed sizes).
constexpr std::array<FallbackText, 5> kFallbackByLength{{
    {0xA4, "BROWSER: R Backup List"},
    {0xA6, "BROWSER: Announce Host "},
    {0x8B, "BROWSER: C Get Backup List Request"},
    {0xCC, "NETLOGON:"},
    {0x01, "DLC: 802.3 size = 1 bytes"},
}};

// BPDU fields, from the start of the BPDU (after 802.2).
constexpr int kBpduType = 3;
constexpr std::uint8_t kBpduTopologyChange = 0x80;
constexpr int kBpduRootPriority = 5;
constexpr int kBpduRootMac = 7;
constexpr int kBpduBridgePriority = 17;
constexpr int kBpduPort = 25;

// NetBIOS datagram names over 802.2, 16 bytes each, after the 802.2 header.
constexpr int kNetbReceiverName = 15;
constexpr int kNetbSenderName = 31;
constexpr int kNetbNameLength = 16;

// A NetBIOS name: every non-zero byte of the 16 as a character.
void AppendNetbiosName(const FrameBytes& frame, long pos, std::string& out) {
  std::array<std::uint8_t, kNetbNameLength> name;
  for (int i = 0; i < kNetbNameLength; ++i) name[std::size_t(i)] = frame.u8(pos + i);
  AppendCp950(out, name, /*stopAtZero=*/false);
}

}  // namespace

void SetMacColumns(const FrameBytes& frame, FrameRow& row) {
  row.dest.clear();
  AppendMacText(row.dest, frame, kDestMacPos);
  row.source.clear();
  AppendMacText(row.source, frame, kSourceMacPos);
}

std::string_view FallbackSummary(const FrameBytes& frame, const LayerOffsets& layers) {
  const long llc = layers.link + kLlcSapAt;
  if (frame.u8(llc) == 0xAA && frame.u8(llc + 1) == 0xAA) return "CDP: ";
  if ((layers.type >> 8) == 0) {
    const std::uint8_t low = std::uint8_t(layers.type);
    for (const FallbackText& f : kFallbackByLength)
      if (f.lengthLow == low) return f.text;
  }
  return "UnKnow:";
}

void AppendBpduText(const FrameBytes& frame, const LayerOffsets& layers, std::string& out) {
  const long bpdu = layers.link + kLlcPayloadAt;
  if (frame.u8(bpdu + kBpduType) == kBpduTopologyChange) {
    out += "BPDU: Topology Change Notification";  // 4 bytes: no bridge or root fields
    return;
  }
  out += "BPDU: Sending Bridge::Priority = ";
  AppendHex4(out, frame.be16(bpdu + kBpduBridgePriority));
  out += ", Port = ";
  AppendHex4(out, frame.be16(bpdu + kBpduPort));
  out += ", Root Identifier::Priority = ";
  AppendHex4(out, frame.be16(bpdu + kBpduRootPriority));
  out += ", MAC Address = ";
  AppendMacText(out, frame, bpdu + kBpduRootMac);
}

void AppendNetbText(const FrameBytes& frame, const LayerOffsets& layers, std::string& out) {
  const long llc = layers.link + kLlcSapAt;
  out += "NETB: Receiver's name = ";
  // The receiver is shown up to its first blank (the padding and the name's
  // type suffix are dropped); the sender only loses trailing white space.
  const std::size_t receiver = out.size();
  AppendNetbiosName(frame, llc + kNetbReceiverName, out);
  const std::size_t blank = out.find(' ', receiver);
  if (blank != std::string::npos) out.resize(blank);
  out.resize(receiver + TrimRight(std::string_view(out).substr(receiver)).size());
  out += ", Sender's name = ";
  const std::size_t sender = out.size();
  AppendNetbiosName(frame, llc + kNetbSenderName, out);
  out.resize(sender + TrimRight(std::string_view(out).substr(sender)).size());
}

void AppendPppProtocolText(std::uint16_t pppProtocol, std::string& out) {
  out += ", PPP Protocol = ";
  if (const std::string_view name = PppControlProtocolName(pppProtocol); !name.empty()) {
    out += name;
    return;
  }
  AppendHex4(out, pppProtocol);
  out += " ( Hex )";
}

}  // namespace tramlet
