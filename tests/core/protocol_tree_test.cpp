#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/Messages.h"
#include "files/FileMessages.h"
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

// Keys of the row builder's shapes are found through an index of the entry
// texts; the answer must be the first entry whose text holds the key, as a
// plain search of every text gives, before and after edits.
TEST(ProtocolTree, KeyLookupsAgreeWithSearchingEveryEntry) {
  ProtocolTree tree;
  tree.LoadProtocolFolder(fs::path(TRAMLET_SOURCE_DIR) / "Protocol");
  // Overlaps a shorter key's text with a longer one's, a ')' at the very
  // end and a key beginning at the text's first character.
  tree.LoadProtocolText("Ethernet ZZZ_(9999),42_X0800),14", false);
  tree.LoadProtocolText("Ethernet YYY_(9999),54)", false);
  tree.LoadProtocolText("Ethernet 77),34_rest", false);
  auto search = [&tree](const std::string& key) -> const ProtocolItem* {
    for (const auto& child : tree.Root().children)
      if (child->text.find(key) != std::string::npos) return child.get();
    return nullptr;
  };
  auto check = [&](int round) {
    static const char* const kShapes[] = {"%04X),14", "%04X),17", "%02X),34", "(%04X),42", "(%04X),54"};
    char key[16];
    for (const char* shape : kShapes) {
      const unsigned codes = std::string_view(shape).starts_with("%02X") ? 256 : 65536;
      for (unsigned code = 0; code < codes; ++code) {
        std::snprintf(key, sizeof key, shape, code);
        ASSERT_EQ(tree.FindByKey(key), search(key)) << key << " round " << round;
      }
    }
    for (const char* other : {"9999),42", "X0800),14", "(9999),54)", "7),34", "rest", ")", "0800)"})
      ASSERT_EQ(tree.FindByKey(other), search(other)) << other << " round " << round;
  };
  check(0);
  tree.ProtocolPort("DNS (", "1035", 1);
  ProtocolItem* zzz = tree.FindEntry("ZZZ");
  ASSERT_NE(zzz, nullptr);
  tree.SetText(*zzz, "ZZZ_(0050),54");
  check(1);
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

// Collects what the file layer shows while a test runs.
struct FileMessages {
  std::vector<std::string> texts;
  MessageSink previous;
  FileMessages() {
    previous = SetFileMessageSink([this](std::string_view text, std::string_view caption) {
      EXPECT_EQ(caption, kCaptionError);
      texts.emplace_back(text);
    });
  }
  ~FileMessages() { SetFileMessageSink(std::move(previous)); }
};

// Only regular files are read as definition files: a device, a FIFO, a link
// to nothing or an oversized file is named in a message, and the other files
// still load.
TEST(ProtocolTree, DefinitionFilesThatCannotBeReadAreNamedAndPassedOver) {
  TempDir dir;
  dir.Write("A.Pro", "Ethernet ARP_(0806),14");
  dir.Write("Z.Pro", "Ethernet UDP_(11),34");
  fs::create_symlink("/dev/zero", dir.path / "Dev.Pro");
  ASSERT_EQ(::mkfifo((dir.path / "Fifo.Pro").c_str(), 0600), 0);
  fs::create_symlink(dir.path / "nowhere", dir.path / "Lost.Pro");
  dir.Write("Huge.Pro", "Ethernet HUGE_(99),34 ");
  fs::resize_file(dir.path / "Huge.Pro", kProtocolFileMaxBytes + 1);
  FileMessages shown;
  ProtocolTree tree;
  ::alarm(20);  // a FIFO read that blocks fails the test instead of hanging it
  auto r = tree.LoadProtocolFolder(dir.path);
  ::alarm(0);
  EXPECT_EQ(r.loaded, 2);
  EXPECT_EQ(ChildTexts(tree.Root()), (std::vector<std::string>{"ARP (0806),14", "UDP (11),34"}));
  ASSERT_EQ(r.notOpened.size(), 4u);
  ASSERT_EQ(shown.texts.size(), 4u);
  const char* expected[] = {"Dev.Pro: The file was not opened (not a regular file)",
                            "Fifo.Pro: The file was not opened (not a regular file)",
                            "Huge.Pro: The file was not opened (larger than 1048576 bytes)",
                            "Lost.Pro: The file was not opened (No such file or directory)"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(shown.texts[i], (dir.path / expected[i]).string()) << i;
  // Reloading a definition that is no longer a regular file says so too.
  fs::remove(dir.path / "A.Pro");
  fs::create_symlink("/dev/zero", dir.path / "ARP.Pro");
  EXPECT_EQ(tree.ReloadProtocol("ARP"), ProtocolTree::LoadStatus::NotOpened);
  EXPECT_EQ(shown.texts.back(), (dir.path / "ARP.Pro: The file was not opened (not a regular file)").string());
}

// A protocol folder that exists but cannot be read is reported, not taken for
// an empty one. Root reads any folder, so the check runs as another user.
TEST(ProtocolTree, AnUnreadableFolderIsReported) {
  TempDir dir;
  dir.Write("A.Pro", "Ethernet ARP_(0806),14");
  fs::permissions(dir.path, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::others_exec);
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
        FileMessages shown;
        ProtocolTree tree;
        auto r = tree.LoadProtocolFolder(dir.path);
        const bool named = shown.texts.size() == 1 &&
                           shown.texts[0].rfind(dir.path.string() + ": " + std::string(kProtocolFolderNotOpened), 0) == 0;
        std::_Exit(r.loaded == 0 && !r.folderError.empty() && named ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  fs::permissions(dir.path, fs::perms::owner_all);
}

// tramlet-cli prints the definition files it could not load at the start of
// a command that loads them, as the program's own messages.
TEST(ProtocolTree, CliPrintsDefinitionFilesNotLoaded) {
  TempDir dir;
  fs::create_directory(dir.path / "Protocol");
  dir.Write("Protocol/ARP.Pro", "Ethernet ARP_(0806),14");
  fs::create_symlink("/dev/zero", dir.path / "Protocol/Zero.Pro");
  // A capture file of one 60-byte frame of zeros.
  std::string file(258 + 6084, '\0');
  file[0] = 1;           // one row
  file[258 + 6056] = 60;  // its length
  dir.Write("empty.Net", file);
  const fs::path err = dir.path / "stderr.txt";
  const std::string cmd = "timeout 20 '" + std::string(TRAMLET_RUN_DIR) + "/tramlet-cli' -C '" + dir.path.string() +
                          "' list empty.Net 2>'" + err.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Zero.Pro: The file was not opened (not a regular file)\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tramlet
