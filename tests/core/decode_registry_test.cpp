// The protocol descriptors: one per name, and what the rest of the system
// shows of them agrees with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/decode_fixture.h"
#include "decode/Protocols.h"
#include "filter/CaptureFilter.h"

namespace tramlet::test {
namespace {

TEST(ProtocolDescriptors, OneDescriptorPerNameAndEachFound) {
  std::set<std::string_view> names;
  for (const ProtocolDescriptor* p : AllProtocols()) {
    EXPECT_TRUE(names.insert(p->name).second) << p->name;
    EXPECT_EQ(FindProtocol(p->name), p);
  }
  EXPECT_EQ(FindProtocol("NoSuchProtocol"), nullptr);
  EXPECT_EQ(FindProtocol("FTP")->name, "FTP");  // not FTP'
}

// Descriptors are found by the entry name, compared whole: a descriptor
// whose name no shipped definition file carries would never be used, and
// the decoder reloads an entry from the file named after it.
TEST(ProtocolDescriptors, EachNamesAShippedEntryAndItsFile) {
  DecodeFixture fx;
  const std::filesystem::path folder = std::filesystem::path(TRAMLET_SOURCE_DIR) / "Protocol";
  for (const ProtocolDescriptor* p : AllProtocols()) {
    SCOPED_TRACE(p->name);
    const ProtocolItem* entry = fx.Tree().FindEntry(p->name);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / (std::string(p->name) + ".Pro")));
  }
}

// The capture filter's protocol tree (a lower layer) keeps its own list; the
// descriptors' filter-tree parents must name the same items in its order.
TEST(ProtocolDescriptors, FilterTreeParentsMatchTheFilterTree) {
  FilterProtocolTree filter;
  for (std::string_view parent : {"IP", "TCP", "UDP"}) {
    std::vector<std::string> fromDescriptors, fromFilter;
    for (const ProtocolDescriptor* p : AllProtocols())
      if (p->filterParent == parent) fromDescriptors.emplace_back(p->name);
    const FilterTreeItem* item = filter.Find(parent);
    ASSERT_NE(item, nullptr) << parent;
    for (const auto& child : item->children) fromFilter.push_back(child->text);
    EXPECT_EQ(fromDescriptors, fromFilter) << parent;
  }
}

// A header line selects its layer only when chosen with the mouse; a field
// line selects its bytes either way.
TEST(DecodeLineRanges, HeaderLinesSelectByMouseOnly) {
  DecodeFixture fx;
  fx.Decode(WithChecksums(UdpFrame(1053, 53, Hex("0001 0100 0001 0000 0000 0000 01 61 00 0001 0001"))));
  const DecodeItem* udp = nullptr;
  for (const DecodeItem& item : fx.tree.items)
    if (item.text.starts_with("UDP:")) udp = &item;
  ASSERT_NE(udp, nullptr);
  EXPECT_EQ(udp->Selection(true), (ByteRange{34, 42}));
  EXPECT_EQ(udp->Selection(false), std::nullopt);
  ASSERT_GE(udp->children.size(), 3u);
  EXPECT_EQ(udp->children[1].Selection(false), (ByteRange{34, 36}));  // UDP: Source Port
  EXPECT_EQ(udp->children[0].Selection(true), std::nullopt);         // "UDP:" selects nothing
}

}  // namespace
}  // namespace tramlet::test
