// TCP. The decode: the options read right after the fixed 20-byte header,
// each shown with a definition of its own so its line finds its bytes
// again; the checksum over the segment and the pseudo header.
#include "decode/Protocols.h"
#include "decode/detail/Format.h"
#include "decode/detail/proto/Routines.h"

namespace tramlet::detail {

std::size_t TcpOptions(Walk& w, std::string_view, std::size_t) {
  const long start = w.layers.transport + kFixedTcpHeaderLength;
  int nops = 0;
  bool any = false;
  std::string label, text;
  for (long p = start; p >= 0 && p < w.length();) {
    const std::uint8_t kind = w.frame.u8(p);
    long len = 0;
    label.clear();
    text.clear();
    switch (kind) {
      case 1:
        label = "No operation";
        label.append(std::size_t(nops++), '.');
        len = 1;
        break;
      case 2:
        label = "Maximum segment size";
        len = 4;
        break;
      case 3:
        label = "Window scale factor";
        len = 3;
        break;
      case 8:
        label = "Timestamp value";
        len = 10;
        break;
      default:
        break;
    }
    if (len == 0 || !w.Inside(p, len)) break;
    text = label + " = ";
    if (kind == 1) text += '1';
    if (kind == 2) Appendf(text, "%d", int(w.frame.be16(p + 2)));
    if (kind == 3) Appendf(text, "%d", int(w.frame.u8(p + 2)));
    if (kind == 8) Appendf(text, "%lu", static_cast<unsigned long>(w.frame.be32(p + 2)));
    w.Add(text);
    Appendf(label, ",%ld", len);
    w.AddDefinition(label);
    any = true;
    p += len;
  }
  if (!any) w.Add("No TCP options");
  return w.DefinitionCount();
}

}  // namespace tramlet::detail

namespace tramlet {

extern const ProtocolDescriptor kTcpProtocol;
const ProtocolDescriptor kTcpProtocol{.name = "TCP",
                                      .routine = detail::TcpOptions,
                                      // The options of one frame must not stay for the next.
                                      .restore = RestoreRule::Loaded,
                                      .checksum = {ChecksumCover::TcpSegment, true, kTcpChecksumAt},
                                      .filterParent = "IP"};

}  // namespace tramlet
