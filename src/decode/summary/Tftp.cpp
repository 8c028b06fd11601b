// TFTP (RFC 1350). A transfer moves to a port of its own after the request,
// so the TFTP entry of the port map follows the source port of every TFTP
// packet seen, and goes back to 69 with the acknowledgement of the last
// (short) data block. The move is in memory only and affects later rows.
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

constexpr std::string_view kTftpEntrySearch = "TFTP (";
constexpr std::uint16_t kTftpServicePort = 69;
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

}  // namespace

SummaryResult TftpSummary(const AppContext& ctx, std::string& out) {
  const FrameBytes& f = ctx.frame;
  const long payload = ctx.layers.udpPayload;
  MoveTftpEntry(ctx.tree, ctx.SourcePort());

  const std::uint16_t opcode = f.be16(payload + kTftpOpcode);
  if (f.length() < kTftpFullBlockFrameLength && opcode == 3) ctx.state.tftpLastBlock = true;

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
        MoveTftpEntry(ctx.tree, kTftpServicePort);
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

}  // namespace tramlet
