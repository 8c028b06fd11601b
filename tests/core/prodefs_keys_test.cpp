// The shipped Protocol/*.Pro files: every recognition key that the row
// builder and the detail decoder build finds exactly the intended entry, and
// every entry's definitions can be walked and found again by label.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/Text.h"
#include "decode/detail/FieldRange.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

const std::filesystem::path kFolder = std::filesystem::path(TRAMLET_SOURCE_DIR) / "Protocol";

class ShippedDefinitions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto result = tree.LoadProtocolFolder(kFolder);
    ASSERT_TRUE(result.folderFound);
    ASSERT_TRUE(result.notOpened.empty());
  }
  // The root entries whose text contains the key.
  std::vector<std::string> Holders(std::string_view key) const {
    std::vector<std::string> names;
    for (const auto& e : tree.Root().children)
      if (e->text.find(key) != std::string::npos) names.emplace_back(e->Name());
    return names;
  }
  ProtocolTree tree;
};

struct KeyCase {
  const char* key;
  const char* name;
};

// Keys as the row builder ("0800),14") and the decoder ("(0800),14") form them.
const KeyCase kKeys[] = {
    {"0800),14", "IP"},      {"(0800),14", "IP"},     {"0806),14", "ARP"},     {"(0806),14", "ARP"},
    {"8864),14", "PPPOE"},   {"(8864),14", "PPPOE"},  {"(0026)", "LLC"},
    {"4242),17", "BPDU"},    {"(4242),17", "BPDU"},   {"F0F0),17", "NETB"},    {"(F0F0),17", "NETB"},
    {"E0E0),17", "IPX"},     {"(E0E0),17", "IPX"},    {"AAAA),17", "SNAP"},    {"(AAAA),17", "SNAP"},
    {"(20),22", "CDP"},
    {"01),34", "ICMP"},      {"(01),34", "ICMP"},     {"02),34", "IGMP"},      {"(02),34", "IGMP"},
    {"06),34", "TCP"},       {"(06),34", "TCP"},      {"11),34", "UDP"},       {"(11),34", "UDP"},
    {"67),34", "PIM"},       {"(67),34", "PIM"},
    {"(0035),42", "DNS"},    {"(0043),42", "DHCP"},   {"(0045),42", "TFTP"},   {"(00A1),42", "SNMP"},
    {"(0714),42", "RADIUS"}, {"(0089),42", "WINS"},   {"(138C),42", "RTP"},    {"(138D),42", "RTCP"},
    {"(0050),54", "HTTP"},   {"(0015),54", "FTP"},    {"(0014),54", "FTP'"},   {"(006E),54", "POP3"},
    {"(0019),54", "SMTP"},   {"(0017),54", "TELNET"}, {"(07D0),54", "SKinny"},
    // Skinny message ids, little-endian as the frame holds them.
    {"00000000", "KeepAliveMessage"}, {"01000000", "RegisterMessage"}, {"81000000", "RegisterAckMessage"},
    {"00010000", "KeepAliveAckMessage"}, {"8A000000", "StartMediaTransmissionMessage"},
    {"26000000", "SoftKeyEventMessage"}, {"11010000", "CallStateMessage"}};

TEST_F(ShippedDefinitions, EveryKeyFindsExactlyItsEntry) {
  for (const KeyCase& k : kKeys) {
    SCOPED_TRACE(k.key);
    std::string name;
    ASSERT_TRUE(tree.LookupProtocol(k.key, name));
    EXPECT_EQ(name, k.name);
    EXPECT_EQ(Holders(k.key).size(), 1u);
  }
}

TEST_F(ShippedDefinitions, KeysOfFramesWithoutEntryFindNothing) {
  // BPDU types and the NetBIOS delimiter in byte 20, a DHCP client port,
  // IPv6's first payload bytes, the IP protocol of ESP, an unknown port.
  for (const char* key : {"(00),22", "(80),22", "(02),22", "(EF),22", "(0044),42", "6000),17", "(6000),17",
                          "32),34", "(1F90),54", "(0026),42", "(0800),17"}) {
    std::string name;
    EXPECT_FALSE(tree.LookupProtocol(key, name)) << key << " found " << name;
  }
}

TEST_F(ShippedDefinitions, EveryOverviewProtocolHasAnEntryByItsDispatchName) {
  for (const char* name : {"IP", "ARP", "PPPOE", "LLC", "BPDU", "NETB", "IPX", "CDP", "ICMP", "IGMP", "PIM", "TCP",
                           "UDP", "DNS", "DHCP", "WINS", "TFTP", "RADIUS", "SNMP", "RTP", "RTCP", "HTTP", "FTP",
                           "FTP'", "POP3", "SMTP", "TELNET", "SKinny"}) {
    SCOPED_TRACE(name);
    const ProtocolItem* entry = tree.FindEntry(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->children.empty());
    // The decoder reloads a protocol from the file named after it.
    EXPECT_TRUE(std::filesystem::exists(kFolder / (std::string(name) + ".Pro")));
  }
}

// A line finds its bytes by the first definition whose label contains the
// line's label, so no label may be contained in an earlier one of its entry.
TEST_F(ShippedDefinitions, EveryDefinitionIsFoundByItsOwnLabel) {
  for (const auto& entry : tree.Root().children) {
    std::vector<std::string> labels;
    for (const auto& def : entry->children) {
      SCOPED_TRACE(entry->text + " / " + def->text);
      const std::string label(TextBeforeFirst(def->text, ','));
      ASSERT_NE(def->text.find(','), std::string::npos);
      for (const std::string& earlier : labels) EXPECT_EQ(earlier.find(label), std::string::npos) << earlier;
      EXPECT_EQ(label.find(':'), std::string::npos);
      EXPECT_EQ(label.find('='), std::string::npos);
      labels.push_back(label);
      FieldRange r = FindFieldRange(tree.Root(), entry->Name(), label);
      EXPECT_TRUE(r.entryFound);
      EXPECT_GE(r.start, entry->BaseOffset());
    }
  }
}

TEST(ShippedDefinitionFiles, TokensFitTheLoader) {
  for (const auto& file : std::filesystem::directory_iterator(kFolder)) {
    std::ifstream in(file.path());
    std::string token;
    while (in >> token) EXPECT_LE(token.size(), kProtocolTokenMax) << file.path() << ": " << token;
  }
}

}  // namespace
}  // namespace tramlet
