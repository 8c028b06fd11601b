// DNS (RFC 1035). The row: id, opcode and the first question's name, shown
// from its first label on without its first length byte (the later length
// bytes stay as the characters they are). The decode: the question name
// shown raw, and the "Name" definition rewritten to the name's length.
#include <array>

#include "decode/Protocols.h"
#include "decode/detail/Format.h"
#include "decode/detail/proto/Routines.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

constexpr int kDnsFlagsHigh = 2;      // QR, opcode, AA, TC, RD
constexpr int kDnsFirstNameChar = 13; // 12-byte header, then the first length byte

constexpr std::array<std::string_view, 3> kDnsOpcodes{"Query", "Inverse Query", "Server Query"};

SummaryResult DnsSummary(const AppContext& ctx, std::string& out) {
  const long payload = ctx.layers.udpPayload;
  out += "DNS: ID = ";
  AppendDecimal(out, ctx.frame.be16(payload));
  out += ", OPCode = ";
  const unsigned opcode = (ctx.frame.u8(payload + kDnsFlagsHigh) >> 3) & 0x0F;
  if (opcode < kDnsOpcodes.size())
    out += kDnsOpcodes[opcode];
  else
    AppendDecimal(out, opcode);
  out += ", Name = ";
  DnsNameText(ctx.frame, payload + kDnsFirstNameChar, out);
  return SummaryResult::Text;
}

}  // namespace

}  // namespace tramlet

namespace tramlet::detail {

namespace {

std::size_t DnsName(Walk& w, std::string_view label, std::size_t index) {
  const long pos = w.Pos();
  if (!w.Inside(pos, 1)) return w.DefinitionCount();  // past the captured bytes: the walk ends
  std::string item(label);
  item += " = ";
  const long n = ZeroTerminatedText(w.frame, pos, &item);
  w.Add(item);
  w.g += n + 1;
  w.bitsLeft = 8;
  // The "Name" definition of the first entry that names DNS (normally the
  // walked one) takes the name's length.
  for (const auto& entry : w.tree.Root().children) {
    if (entry->text.find("DNS") == std::string::npos) continue;
    const bool walked = entry.get() == w.entry;
    const DefinitionOverlay::Definitions* rewritten = walked ? w.rewritten : w.overlay.Find(entry->Name());
    const std::size_t count = rewritten ? rewritten->size() : entry->children.size();
    for (std::size_t k = 0; k < count; ++k) {
      const std::string_view def = rewritten ? std::string_view((*rewritten)[k]) : entry->children[k]->text;
      if (def.find("Name") == std::string_view::npos) continue;
      std::string text;
      Appendf(text, "Name,%ld", n + 1);
      (walked ? w.Rewrite() : w.overlay.Writable(*entry))[k] = std::move(text);
      return walked ? k + 1 : index + 1;
    }
    break;
  }
  return index + 1;
}

}  // namespace

}  // namespace tramlet::detail

namespace tramlet {

extern const ProtocolDescriptor kDnsProtocol;
const ProtocolDescriptor kDnsProtocol{.name = "DNS",
                                      .summary = DnsSummary,
                                      .routine = detail::DnsName,
                                      // A rewritten "Name,4" would read as an address field next time.
                                      .restore = RestoreRule::Loaded,
                                      .filterParent = "UDP"};

}  // namespace tramlet
