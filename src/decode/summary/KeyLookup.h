// Looks up the row builder's recognition keys by their numeric code. The
// protocol definition tree memoises lookups by key text; this small
// direct-mapped cache in front of it skips forming and hashing the text for
// the few codes a capture repeats (its EtherTypes and busy ports). Entries are
// tagged with the tree's version, so any edit of the tree (the port map, TFTP
// tracking, a reload) makes them stale at once.
#pragma once

#include <array>
#include <cstdint>

namespace tramlet {

class ProtocolTree;
struct ProtocolItem;

enum class KeyKind : std::uint8_t {
  EtherType,   // "%02hX%02hX),14"
  Llc,         // "%02hX%02hX),17"
  IpProtocol,  // "%02hX),34"
  UdpPort,     // "(%02hX%02hX),42"
  TcpPort,     // "(%02hX%02hX),54"
};

class KeyLookup {
 public:
  explicit KeyLookup(const ProtocolTree& tree) : tree_(tree) {}

  // The first root entry whose text contains the key, or null.
  const ProtocolItem* Find(KeyKind kind, std::uint16_t code);

 private:
  struct Slot {
    std::uint64_t version = ~std::uint64_t(0);
    std::uint32_t tag = 0;
    const ProtocolItem* item = nullptr;
  };
  static constexpr std::size_t kSlots = 1024;

  const ProtocolTree& tree_;
  std::array<Slot, kSlots> slots_{};
};

}  // namespace tramlet
