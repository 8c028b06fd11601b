// IGMP. Versions 1 and 2, and a version 3 query, carry one group address after
// the checksum; a version 3 membership report (RFC 3376) carries a count of
// group records instead, each with its record type, source count and group
// address (and its sources). The decode shows what the message has, each line
// with a definition of its own so it selects its bytes.
#include "decode/Protocols.h"
#include "decode/detail/Format.h"
#include "decode/detail/proto/Routines.h"
#include "decode/summary/SummaryText.h"

namespace tramlet::detail {
namespace {

constexpr std::uint8_t kV3Report = 0x22;
constexpr int kRecordHeaderLength = 8;  // type, auxiliary data length, source count, group address

const char* RecordTypeName(std::uint8_t type) {
  switch (type) {
    case 1: return "Mode Is Include";
    case 2: return "Mode Is Exclude";
    case 3: return "Change To Include Mode";
    case 4: return "Change To Exclude Mode";
    case 5: return "Allow New Sources";
    case 6: return "Block Old Sources";
    default: return "Record Type";
  }
}

// At the "Groups" definition, right after the checksum.
std::size_t IgmpGroups(Walk& w, std::string_view, std::size_t) {
  const FrameBytes& f = w.frame;
  const long start = w.Start();
  long p = w.Pos();
  std::string text;
  if (f.u8(start) != kV3Report) {
    if (!w.Inside(p, 4)) return w.DefinitionCount();
    text = "Group Address = ";
    AppendDottedText(text, f, p);
    w.Add(text);
    w.AddDefinition("Group Address,4");
    return w.DefinitionCount();
  }
  if (!w.Inside(p, 4)) return w.DefinitionCount();
  text.clear();
  Appendf(text, "Reserved = %d, Hex = %04hX", int(f.be16(p)), f.be16(p));
  w.Add(text);
  w.AddDefinition("Reserved,2");
  const int records = f.be16(p + 2);
  text.clear();
  Appendf(text, "Number of Group Records = %d, Hex = %04hX", records, static_cast<unsigned short>(records));
  w.Add(text);
  w.AddDefinition("Number of Group Records,2");
  p += 4;
  for (int k = 1; k <= records && w.Inside(p, kRecordHeaderLength); ++k) {
    const int sources = f.be16(p + 2);
    const long length = kRecordHeaderLength + 4L * f.u8(p + 1) + 4L * sources;
    text.clear();
    Appendf(text, "Group Record %d = %s, Sources = %d, Multicast Address = ", k, RecordTypeName(f.u8(p)), sources);
    AppendDottedText(text, f, p + 4);
    w.Add(text);
    text.clear();
    Appendf(text, "Group Record %d,%ld", k, length);
    w.AddDefinition(text);
    p += length;
  }
  return w.DefinitionCount();
}

}  // namespace

}  // namespace tramlet::detail

namespace tramlet {

extern const ProtocolDescriptor kIgmpProtocol;
const ProtocolDescriptor kIgmpProtocol{.name = "IGMP",
                                       .routine = detail::IgmpGroups,
                                       .freshDefinitions = true,
                                       .checksum = {ChecksumCover::RestOfPacket, true, kIcmpChecksumAt}};

}  // namespace tramlet
