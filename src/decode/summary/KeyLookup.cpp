#include "decode/summary/KeyLookup.h"

#include "decode/summary/KeyText.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

KeyText MakeKey(KeyKind kind, std::uint16_t code) {
  KeyText key;
  switch (kind) {
    case KeyKind::EtherType: key.Hex4(code).Text(kEtherTypeKeyEnd); break;
    case KeyKind::Llc: key.Hex4(code).Text(kLlcKeyEnd); break;
    case KeyKind::IpProtocol: key.Hex(std::uint8_t(code)).Text(kIpProtocolKeyEnd); break;
    case KeyKind::UdpPort: key.Text("(").Hex4(code).Text(kUdpPortKeyEnd); break;
    case KeyKind::TcpPort: key.Text("(").Hex4(code).Text(kTcpPortKeyEnd); break;
  }
  return key;
}

}  // namespace

const ProtocolItem* KeyLookup::Find(KeyKind kind, std::uint16_t code) {
  const std::uint32_t tag = std::uint32_t(kind) << 16 | code;
  Slot& slot = slots_[(code ^ (std::uint32_t(kind) * 0x2F1u)) % kSlots];
  const std::uint64_t version = tree_.Version();
  if (slot.version == version && slot.tag == tag) return slot.item;
  slot.item = tree_.FindByKey(MakeKey(kind, code));
  slot.tag = tag;
  slot.version = version;
  return slot.item;
}

}  // namespace tramlet
