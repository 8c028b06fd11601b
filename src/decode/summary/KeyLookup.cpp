/*
 * Maps a key kind and a 16-bit code to the protocol tree's first matching root entry. MakeKey
 * forms the key text, and Find keeps a per-kind table that is re-queried only when an entry's
 * version stamp differs from the tree's.
 */
#include "decode/summary/KeyLookup.h"

#include "decode/summary/KeyText.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

// For example, UdpPort 0x0035 gives "(0035),42", and IpProtocol 6 gives "06),34" because only the
// low byte is used.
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
  std::unique_ptr<Entry[]>& table = tables_[std::size_t(kind)];
  if (!table) table = std::make_unique<Entry[]>(kCodes);
  Entry& entry = table[code];
  const std::uint64_t version = tree_.Version();
  // A miss is stored as null too, so a code with no entry is not looked up again until the tree's
  // version changes.
  if (entry.version == version) return entry.item;
  entry.item = tree_.FindByKey(MakeKey(kind, code));
  entry.version = version;
  return entry.item;
}

}  // namespace tramlet
