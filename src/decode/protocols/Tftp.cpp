// TFTP (RFC 1350). A transfer moves to a port of its own after the request,
// so the TFTP entry of the port map follows the source port of every TFTP
// packet seen, and goes back to 69 with the acknowledgement of the last
// (short) data block; the move is in memory only and affects later rows.
// The decode: the opcode and the parts each opcode carries (file name and
// mode, block number, error number and message).
#include "common/Text.h"
#include "common/WireNumbers.h"
#include "decode/Protocols.h"
#include "decode/detail/Format.h"
#include "decode/detail/RangeRules.h"
#include "decode/detail/proto/Routines.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

constexpr std::string_view kTftpEntrySearch = "TFTP (";
// A data packet of a full 512-byte block is 558 bytes long on the wire
// (Ethernet 14, IP 20, UDP 8, opcode and block 4); a shorter one ends the
// transfer.
constexpr int kTftpFullBlockFrameLength = 558;

constexpr int kTftpOpcode = 0;
constexpr int kTftpBlock = 2;      // also the error number
constexpr int kTftpFileName = 2;
constexpr int kTftpErrorText = 4;

void MoveTftpEntry(ProtocolTree& tree, std::uint16_t port) {
  std::string code;
  AppendHex4(code, port);
  tree.ProtocolPort(kTftpEntrySearch, code, 1);
}

SummaryResult TftpSummary(const AppContext& ctx, std::string& out) {
  const FrameBytes& f = ctx.frame;
  const long payload = ctx.layers.udpPayload;
  MoveTftpEntry(ctx.tree, ctx.SourcePort());

  const std::uint16_t opcode = f.be16(payload + kTftpOpcode);
  if (ctx.JudgedLength(false) < kTftpFullBlockFrameLength && opcode == 3) ctx.state.tftpLastBlock = true;

  switch (opcode) {
    case 1:
    case 2:
      out += "TFTP: OPCode = ";
      AppendDecimal(out, opcode);
      out += opcode == 1 ? " (Read Request), File Name = " : " (Write Request), File Name = ";
      DnsNameText(f, payload + kTftpFileName, out);
      break;
    case 3:
      out += "TFTP: OPCode = 3 (Data Packet), Bloack = ";
      AppendDecimal(out, f.be16(payload + kTftpBlock));
      break;
    case 4:
      if (ctx.state.tftpLastBlock) {
        ctx.state.tftpLastBlock = false;
        MoveTftpEntry(ctx.tree, kPortTftp);
      }
      out += "TFTP: OPCode = 4 (ACK Packet), Bloack = ";
      AppendDecimal(out, f.be16(payload + kTftpBlock));
      break;
    case 5:
      out += "TFTP: OPCode = 5 (Error Message Packet), Error Num  = ";
      AppendDecimal(out, f.be16(payload + kTftpBlock));
      out += ", Error Message = ";
      DnsNameText(f, payload + kTftpErrorText, out);
      break;
    default:
      break;  // the empty text
  }
  return SummaryResult::Text;
}

}  // namespace

}  // namespace tramlet

namespace tramlet::detail {
namespace {

// Parts of a TFTP message, from the start of the UDP payload.
constexpr int kOpcodeAt = 0;
constexpr int kFileNameAt = 2;
constexpr int kBlockAt = 2;  // also the error number
constexpr int kErrorTextAt = 4;
constexpr int kUdpHeaderBytesCounted = 12;  // what the payload text subtracts from the UDP length

void AddOpcode(Walk& w, int opcode, bool always) {
  const auto& lines = w.header.children;
  if (!always && lines.size() >= 2 && lines[1].text.find("TFTP") != std::string::npos) return;
  std::string item;
  Appendf(item, "OPCode = %d", opcode);
  if (opcode == 1) item += " (Read Request)";
  if (opcode == 2) item += " (Write Request)";
  w.Add(item);
}

std::size_t TftpParts(Walk& w, std::string_view, std::size_t) {
  w.ClearDefinitions();
  w.AddDefinition("OPCode,0");
  const long payload = w.layers.udpPayload;
  if (!w.Inside(payload + kOpcodeAt, 2)) return w.DefinitionCount();
  const int opcode = w.frame.be16(payload + kOpcodeAt);
  std::string item;
  switch (opcode) {
    case 1:
    case 2: {
      AddOpcode(w, opcode, false);
      std::string file, mode;
      const long nameLen = ZeroTerminatedText(w.frame, payload + kFileNameAt, &file);
      const long modeLen = ZeroTerminatedText(w.frame, payload + kFileNameAt + nameLen + 1, &mode);
      Appendf(item, "File Name,%ld", nameLen + 1);
      w.AddDefinition(item);
      w.Add("File Name = " + file);
      item.clear();
      Appendf(item, "MODE,%ld", modeLen + 1);
      w.AddDefinition(item);
      w.Add("MODE = " + mode);
      break;
    }
    case 3:
    case 4:
      AddOpcode(w, opcode, false);
      if (!w.Inside(payload + kBlockAt, 2)) break;
      w.AddDefinition("BLOCK,2");
      Appendf(item, "BLOCK = %d", int(w.frame.be16(payload + kBlockAt)));
      w.Add(item);
      if (opcode == 3) {
        item.clear();
        Appendf(item, "PayLoad = %d Byte", int(w.frame.be16(w.layers.transport + kUdpLengthAt)) - kUdpHeaderBytesCounted);
        w.Add(item);
      }
      break;
    case 5: {
      AddOpcode(w, opcode, true);
      if (!w.Inside(payload + kBlockAt, 2)) break;
      w.AddDefinition("Error Number,2");
      Appendf(item, "Error Number = %d", int(w.frame.be16(payload + kBlockAt)));
      w.Add(item);
      std::string message;
      const long n = ZeroTerminatedText(w.frame, payload + kErrorTextAt, &message);
      item.clear();
      Appendf(item, "Error Message,%ld", n + 1);
      w.AddDefinition(item);
      w.Add("Error Message = " + message);
      break;
    }
    default:
      w.Add("");
      break;
  }
  return w.DefinitionCount();
}

}  // namespace

}  // namespace tramlet::detail

namespace tramlet {
namespace {

// The definitions leave out the 2-byte opcode; the payload line counts its
// bytes from after the 4-byte data header.
constexpr long kTftpOpcodeBytes = 2;
constexpr long kTftpDataHeader = 4;
std::optional<ByteRange> TftpField(const detail::FieldLineFacts& l) {
  if (l.label == "OPCode") return detail::CutRange(l.start, l.start + l.length + kTftpOpcodeBytes, l.frameLength);
  if (l.length != 0)
    return detail::CutRange(l.start + kTftpOpcodeBytes, l.start + l.length + kTftpOpcodeBytes, l.frameLength);
  // The payload line: "PayLoad = N Byte", N between the "=" and the last blank.
  const std::size_t lastBlank = l.text.rfind(' ');
  const int n = l.eq < lastBlank ? ToInt(l.text.substr(l.eq + 1, lastBlank - l.eq - 1)) : 0;
  return detail::CutRange(l.base + kTftpDataHeader, l.base + kTftpDataHeader + n, l.frameLength);
}

}  // namespace

extern const ProtocolDescriptor kTftpProtocol;
const ProtocolDescriptor kTftpProtocol{
    .name = "TFTP", .summary = TftpSummary, .routine = detail::TftpParts, .ranges = {.field = TftpField}};

}  // namespace tramlet
