// TCP. The decode: the options read from the end of the fixed 20-byte
// header to the end of the header the data offset gives, each shown with a
// definition of its own so its line finds its bytes again; the checksum over
// the segment and the pseudo header.
#include <string>

#include "decode/Protocols.h"
#include "decode/detail/Format.h"
#include "decode/detail/proto/Routines.h"

namespace tramlet::detail {
namespace {

constexpr std::uint8_t kEndOfList = 0;
constexpr std::uint8_t kNoOperation = 1;
constexpr std::uint8_t kMaximumSegmentSize = 2;
constexpr std::uint8_t kWindowScale = 3;
constexpr std::uint8_t kSackPermitted = 4;
constexpr std::uint8_t kSack = 5;
constexpr std::uint8_t kTimestamps = 8;

// The labels already given in this frame: a repeated one gets a dot more
// each time, so the range lookup (the first definition whose label contains
// the line's) finds each line's own definition.
struct Labels {
  std::vector<std::string> given;
  std::string Unique(std::string label) {
    std::size_t n = 0;
    for (const std::string& g : given)
      if (g.starts_with(label) && g.find_first_not_of('.', label.size()) == std::string::npos) ++n;
    label.append(n, '.');
    given.push_back(label);
    return label;
  }
};

std::size_t TcpOptions(Walk& w, std::string_view, std::size_t index) {
  // The definitions of this frame's options replace the "Options" one.
  w.Rewrite().resize(index);
  const long end = w.layers.tcpPayload < w.length() ? w.layers.tcpPayload : w.length();
  Labels labels;
  std::string text;
  auto show = [&](std::string label, long size, std::string_view value) {
    label = labels.Unique(std::move(label));
    text.assign(label).append(" = ").append(value);
    w.Add(text);
    Appendf(label, ",%ld", size);
    w.AddDefinition(std::move(label));
  };
  std::string value;
  bool any = false;
  for (long p = w.layers.transport + kFixedTcpHeaderLength; p >= 0 && p < end;) {
    const std::uint8_t kind = w.frame.u8(p);
    value.clear();
    any = true;
    if (kind == kEndOfList) {
      // The rest of the option area is padding.
      Appendf(value, "%ld Bytes", end - p);
      show("End of option list", end - p, value);
      break;
    }
    if (kind == kNoOperation) {
      show("No operation", 1, "1");
      ++p;
      continue;
    }
    const long len = p + 1 < end ? w.frame.u8(p + 1) : 0;
    if (len < 2 || p + len > end) {
      // A length that leaves the option area: the bytes left, as they are.
      Appendf(value, "%ld Bytes", end - p);
      show("Malformed option", end - p, value);
      break;
    }
    switch (kind) {
      case kMaximumSegmentSize:
        Appendf(value, "%d", int(w.frame.be16(p + 2)));
        show("Maximum segment size", len, value);
        break;
      case kWindowScale:
        Appendf(value, "%d", int(w.frame.u8(p + 2)));
        show("Window scale factor", len, value);
        break;
      case kSackPermitted:
        show("SACK permitted", len, "1");
        break;
      case kSack:
        for (long b = p + 2; b + 8 <= p + len; b += 8) {
          if (b > p + 2) value += ", ";
          Appendf(value, "%lu-%lu", static_cast<unsigned long>(w.frame.be32(b)),
                  static_cast<unsigned long>(w.frame.be32(b + 4)));
        }
        show("Selective acknowledgement", len, value);
        break;
      case kTimestamps:
        if (len == 10) {
          Appendf(value, "%lu", static_cast<unsigned long>(w.frame.be32(p + 2)));
          // The value's line selects the whole option, the echo reply's its
          // last four bytes (its definition takes none: see TcpField).
          show("Timestamp value", len, value);
          value.clear();
          Appendf(value, "%lu", static_cast<unsigned long>(w.frame.be32(p + 6)));
          show("Timestamp echo reply", 0, value);
          break;
        }
        [[fallthrough]];
      default: {
        std::string label;
        Appendf(label, "Option kind %d", int(kind));
        Appendf(value, "%ld Bytes", len);
        show(std::move(label), len, value);
        break;
      }
    }
    p += len;
  }
  if (!any) w.Add("No TCP options");
  return w.DefinitionCount();
}

}  // namespace

}  // namespace tramlet::detail

namespace tramlet {
namespace {

constexpr long kTimestampLength = 4;
std::optional<ByteRange> TcpField(const detail::FieldLineFacts& l) {
  if (l.label.starts_with("Timestamp echo reply"))
    return detail::CutRange(l.start - kTimestampLength, l.start, l.frameLength);
  return detail::CutRange(l.start, l.start + l.length, l.frameLength);
}

}  // namespace

extern const ProtocolDescriptor kTcpProtocol;
const ProtocolDescriptor kTcpProtocol{.name = "TCP",
                                      .routine = detail::TcpOptions,
                                      // The options of one frame must not stay for the next.
                                      .restore = RestoreRule::Loaded,
                                      .freshDefinitions = true,
                                      .ranges = {.field = TcpField},
                                      .checksum = {ChecksumCover::TcpSegment, true, kTcpChecksumAt},
                                      .filterParent = "IP"};

}  // namespace tramlet
