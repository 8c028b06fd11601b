// The decode tree of the selected frame: a core data structure that the
// decode-tree view shows. Header items (the data-link header and one per
// layer) at the top level, the layer's lines as their children.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramlet {

// Image indexes of the decode tree's items.
enum DecodeImage : int {
  kImageLinkHeader = 0,   // the data-link header item
  kImageLayerHeader = 1,  // the header item of every further layer
  kImageLinkLine = 4,     // data-link lines
  kImageNetworkLine = 5,  // IP, ARP, LLC ...
  kImageTransportLine = 6,
  kImageApplicationLine = 7,
  kImagePppoeLine = 8,
};

// A half-open byte range [start, end) of the frame.
struct ByteRange {
  int start = 0;
  int end = 0;
  bool operator==(const ByteRange&) const = default;
};

struct DecodeItem {
  std::string text;  // UTF-8
  int image = 0;
  std::vector<DecodeItem> children;
  // The bytes selecting the item highlights, [start, start + length), set
  // when the tree is built and already cut to the frame's bytes; length 0
  // when it selects none. A layer's header item selects its layer only when
  // chosen with the mouse (byMouseOnly).
  int start = 0;
  int length = 0;
  bool byMouseOnly = false;
  // How far the item's layer lies from where its protocol entry puts it
  // (the entry's base offset assumes an untagged frame with 20-byte IP and
  // TCP headers): the layer's real start less that base. A layer's lines
  // carry their header's shift; the data-link block's is its tags' bytes.
  int shift = 0;

  std::optional<ByteRange> Selection(bool byMouse = true) const {
    if (length <= 0 || (byMouseOnly && !byMouse)) return std::nullopt;
    return ByteRange{start, start + length};
  }
};

struct DecodeTree {
  std::vector<DecodeItem> items;  // top level, in order
  // The network layer's shift in the decoded frame (4 per VLAN tag, 8 more
  // inside a PPPoE session frame). Each layer's lines select their bytes by
  // their own DecodeItem::shift, which differs from this one above IPv4
  // options, IPv6 headers and TCP options.
  int shift = 0;

  void clear() {
    items.clear();
    shift = 0;
  }
  // Items in tree order (each header, then its lines), 1-based like the
  // lines `tramlet-cli decode` prints; null past the end.
  const DecodeItem* Line(int line) const;
  int LineCount() const;
  // Depth of an item in tree order: 0 for a header, 1 for its lines.
  int LineDepth(int line) const;
};

}  // namespace tramlet
