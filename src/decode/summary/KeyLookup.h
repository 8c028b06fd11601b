// Looks up the row builder's recognition keys by their numeric code. The
// protocol definition tree memoises lookups by key text; the tables here, one
// entry per 16-bit code of each key kind, skip forming and hashing the text,
// so that a capture with many different ports costs one tree lookup per port.
// Entries are stamped with the tree's version, so any edit of the tree (the
// port map, TFTP tracking, a reload) makes them stale at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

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
  struct Entry {
    std::uint64_t version = ~std::uint64_t(0);
    const ProtocolItem* item = nullptr;
  };
  static constexpr std::size_t kCodes = 65536;
  static constexpr std::size_t kKinds = 5;

  const ProtocolTree& tree_;
  // Allocated on first use of a kind (1 MB each).
  std::array<std::unique_ptr<Entry[]>, kKinds> tables_;
};

}  // namespace tramlet
