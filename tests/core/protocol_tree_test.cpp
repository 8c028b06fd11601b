#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("tramlet-pro-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
  }
};

std::vector<std::string> ChildTexts(const ProtocolItem& item) {
  std::vector<std::string> out;
  for (const auto& c : item.children) out.push_back(c->text);
  return out;
}

TEST(ProtocolTree, LoadsEntryAndFieldsWithUnderscoresAsBlanks) {
  ProtocolTree tree;
  ASSERT_EQ(tree.LoadProtocolText("Ethernet IP_(0800),14\nVersion,-2004\nHeader_Length,-2004\n", false),
            ProtocolTree::LoadStatus::Loaded);
  ASSERT_EQ(tree.Root().children.size(), 1u);
  const ProtocolItem& ip = *tree.Root().children[0];
  EXPECT_EQ(ip.text, "IP (0800),14");
  EXPECT_EQ(ip.image, kProtocolEntryImage);
  EXPECT_EQ(ChildTexts(ip), (std::vector<std::string>{"Version,-2004", "Header Length,-2004"}));
  EXPECT_EQ(ip.children[0]->image, kProtocolFieldImage);
  EXPECT_EQ(ip.Name(), "IP");
  EXPECT_EQ(ip.Code(), "0800");
  EXPECT_EQ(ip.BaseOffset(), 14);
  EXPECT_EQ(tree.Selected(), &ip);
}

TEST(ProtocolTree, EdgeCasesOfTheFileFormat) {
  ProtocolTree tree;
  EXPECT_EQ(tree.LoadProtocolText("Ethernet", false), ProtocolTree::LoadStatus::Empty);
  ASSERT_EQ(tree.LoadProtocolText("Ethernet ARP_(0806),14", false), ProtocolTree::LoadStatus::Loaded);
  EXPECT_TRUE(tree.Root().children[0]->children.empty());  // two tokens: no fields
  ASSERT_EQ(tree.LoadProtocolText("Ethernet LLC_(0026) Opcode,2", false), ProtocolTree::LoadStatus::Loaded);
  EXPECT_EQ(tree.LoadProtocolText("Ethernet ARP_(0806),14 X,1", false), ProtocolTree::LoadStatus::AlreadyLoaded);
  EXPECT_EQ(tree.LoadProtocolText("Nowhere Y_(0001),14", false), ProtocolTree::LoadStatus::NoParent);
  // A nested protocol keeps its underscores in the entry text; an over-long
  // token is cut to 59 characters and its rest is dropped.
  std::string longField(80, 'x');
  ASSERT_EQ(tree.LoadProtocolText("Opcode,2 Sub_(01),0 " + longField + ",1 Last,2\r\n", false),
            ProtocolTree::LoadStatus::Loaded);
  EXPECT_EQ(tree.LoadProtocolText("Opcode,2 Sub_(01),0", false), ProtocolTree::LoadStatus::NoParent);
  const ProtocolItem& sub = *tree.Root().children[1]->children[0]->children[0];
  EXPECT_EQ(sub.text, "Sub_(01),0");
  ASSERT_EQ(sub.children.size(), 2u);
  EXPECT_EQ(sub.children[0]->text, std::string(59, 'x'));
  EXPECT_EQ(sub.children[1]->text, "Last,2");
}

TEST(ProtocolTree, FolderLoadsInFileNameOrderAndFirstDefinitionWins) {
  TempDir dir;
  dir.Write("b.Pro", "Ethernet UDP_(11),34 Second,2");
  dir.Write("a.Pro", "Ethernet UDP_(11),34 First,2");
  dir.Write("c.Pro", "Ethernet TCP_(06),34");
  dir.Write("notes.txt", "Ethernet X_(99),34");
  fs::create_directory(dir.path / "d.Pro");
  ProtocolTree tree;
  auto r = tree.LoadProtocolFolder(dir.path);
  EXPECT_TRUE(r.folderFound);
  EXPECT_EQ(r.loaded, 2);
  EXPECT_EQ(ChildTexts(tree.Root()), (std::vector<std::string>{"UDP (11),34", "TCP (06),34"}));
  EXPECT_EQ(tree.Root().children[0]->children[0]->text, "First,2");

  ProtocolTree none;
  EXPECT_FALSE(none.LoadProtocolFolder(dir.path / "missing").folderFound);
}

TEST(ProtocolTree, LookupByKeyAndCacheFollowsChanges) {
  ProtocolTree tree;
  tree.LoadProtocolText("Ethernet IP_(0800),14", false);
  tree.LoadProtocolText("Ethernet DNS_(0035),42", false);
  std::string name = "unchanged";
  EXPECT_FALSE(tree.LookupProtocol("86DD),17", name));
  EXPECT_EQ(name, "unchanged");
  EXPECT_TRUE(tree.LookupProtocol("0800),14", name));
  EXPECT_EQ(name, "IP");
  EXPECT_FALSE(tree.LookupProtocol("(1035),42", name));
  tree.ProtocolPort("DNS (", "1035", 1);
  EXPECT_TRUE(tree.LookupProtocol("(1035),42", name));
  EXPECT_EQ(name, "DNS");
  EXPECT_FALSE(tree.LookupProtocol("(0035),42", name));
}

TEST(ProtocolTree, ProtocolPortMatchesWholeNamesOnly) {
  ProtocolTree tree;
  for (const char* t : {"Ethernet TFTP_(0045),42", "Ethernet FTP'_(0014),54", "Ethernet FTP_(0015),54",
                        "Ethernet HTTP_(0050),54"})
    tree.LoadProtocolText(t, false);
  EXPECT_EQ(tree.ProtocolPort("FTP", "", 0), "0015");
  EXPECT_EQ(tree.ProtocolPort("FTP (", "", 0), "0015");
  EXPECT_EQ(tree.ProtocolPort("FTP'", "", 0), "0014");
  EXPECT_EQ(tree.ProtocolPort("TFTP (", "", 0), "0045");
  EXPECT_EQ(tree.ProtocolPort("TTP", "", 0), "");

  std::uint64_t v = tree.Version();
  EXPECT_EQ(tree.ProtocolPort("FTP (", "0849", 1), "0015");
  EXPECT_GT(tree.Version(), v);
  EXPECT_EQ(ChildTexts(tree.Root()), (std::vector<std::string>{"TFTP (0045),42", "FTP' (0014),54",
                                                               "FTP (0849),54", "HTTP (0050),54"}));
  // Setting the code it already has changes nothing.
  v = tree.Version();
  EXPECT_EQ(tree.ProtocolPort("FTP (", "0849", 1), "0849");
  EXPECT_EQ(tree.Version(), v);
}

TEST(ProtocolTree, ReloadReplacesTheEntryAndSortsTheRoot) {
  TempDir dir;
  dir.Write("TCP.Pro", "Ethernet TCP_(06),34 Source_Port,2 Options,0");
  dir.Write("ARP.Pro", "Ethernet ARP_(0806),14");
  ProtocolTree tree;
  tree.LoadProtocolFolder(dir.path);
  ProtocolItem* tcp = tree.FindEntry("TCP");
  ASSERT_NE(tcp, nullptr);
  tree.AddChild(*tcp, "No operation,1", kProtocolFieldImage);
  ASSERT_EQ(tree.ReloadProtocol("TCP"), ProtocolTree::LoadStatus::Loaded);
  tcp = tree.FindEntry("TCP");
  EXPECT_EQ(ChildTexts(*tcp), (std::vector<std::string>{"Source Port,2", "Options,0"}));
  EXPECT_EQ(ChildTexts(tree.Root()), (std::vector<std::string>{"ARP (0806),14", "TCP (06),34"}));
}

}  // namespace
}  // namespace tramlet
