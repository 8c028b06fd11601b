// BPDU. A Topology Change Notification is only the protocol identifier, the
// version and its type: its decode names the type and ends there, where a
// configuration BPDU goes on with the root and bridge fields.
#include "decode/Protocols.h"
#include "decode/detail/proto/Routines.h"

namespace tramlet::detail {
namespace {
constexpr std::uint8_t kTopologyChangeNotification = 0x80;

// At the "BPDU Type Name" definition, right after the type byte.
std::size_t BpduType(Walk& w, std::string_view, std::size_t index) {
  const long typeAt = w.Pos() - 1;
  if (!w.Inside(typeAt, 1) || w.frame.u8(typeAt) != kTopologyChangeNotification) return index + 1;
  w.Add("BPDU Type Name = Topology Change Notification");
  // The notification has no further fields: the layer ends after its type.
  w.Rewrite().resize(index + 1);
  return w.DefinitionCount();
}

}  // namespace

}  // namespace tramlet::detail

namespace tramlet {
namespace {

// The type's name selects the type byte (its definition takes no bytes).
std::optional<ByteRange> BpduField(const detail::FieldLineFacts& l) {
  if (l.label == "BPDU Type Name") return detail::CutRange(l.start - 1, l.start, l.frameLength);
  return detail::CutRange(l.start, l.start + l.length, l.frameLength);
}

}  // namespace

extern const ProtocolDescriptor kBpduProtocol;
const ProtocolDescriptor kBpduProtocol{.name = "BPDU",
                                       .routine = detail::BpduType,
                                       .restore = RestoreRule::Loaded,
                                       .freshDefinitions = true,
                                       .ranges = {.field = BpduField}};

}  // namespace tramlet
