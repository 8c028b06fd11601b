// The port map: SetPorts.Con loading and writing, and the Set Port Number
// dialog's fill / OK / Cancel logic.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/summary_fixture.h"
#include "decode/summary/PortMap.h"
#include "files/FileMessages.h"

namespace tramlet::test {
namespace {

namespace fs = std::filesystem;

struct ConfigDir {
  fs::path path;
  ConfigDir() {
    path = fs::temp_directory_path() / ("tramlet-ports-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(path);
  }
  ~ConfigDir() { fs::remove_all(path); }
  fs::path File() const { return path / "SetPorts.Con"; }
  void Write(const Bytes& b) const {
    std::ofstream(File(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  Bytes Read() const {
    std::ifstream in(File(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// One 12-byte record: little-endian port, 10-byte name.
Bytes Record(std::uint16_t port, std::string_view name) {
  Bytes r(12, 0);
  r[0] = std::uint8_t(port);
  r[1] = std::uint8_t(port >> 8);
  for (std::size_t i = 0; i < name.size() && i < 10; ++i) r[2 + i] = std::uint8_t(name[i]);
  return r;
}

std::string EntryText(const ProtocolTree& tree, std::string_view name) {
  const ProtocolItem* e = tree.FindEntry(name);
  return e ? e->text : "(none)";
}

TEST(PortMap, LoadingAppliesRecordsByWholeName) {
  ConfigDir dir;
  dir.Write(Concat({Record(2121, "FTP"), Record(5353, "DNS   "), Record(1, "NOSUCH"), Record(80, "HTTP"),
                    Record(8080, "HTTP"), Hex("5000 4854")}));  // a short record at the end is not read
  RowHarness h;
  LoadPortMap(h.tree, dir.path);
  EXPECT_EQ(EntryText(h.tree, "FTP"), "FTP (0849),54");
  EXPECT_EQ(EntryText(h.tree, "FTP'"), "FTP' (0014),54");  // "FTP (" is not in "FTP' ("
  EXPECT_EQ(EntryText(h.tree, "TFTP"), "TFTP (0045),42");
  EXPECT_EQ(EntryText(h.tree, "DNS"), "DNS (14E9),42");  // trailing blanks stripped
  EXPECT_EQ(EntryText(h.tree, "HTTP"), "HTTP (1F90),54");  // the later record wins

  // Frames to the moved port get the FTP summary; the service port text stays
  // "21", so the moved server's reply reads as a command.
  Tcp c;
  c.sport = 1050;
  c.dport = 2121;
  EXPECT_EQ(h.Summary(TcpFrame(c, Text("USER x\r\n"))), "FTP: S-port = 1050, USER x\r");
  std::swap(c.sport, c.dport);
  EXPECT_EQ(h.Summary(TcpFrame(c, Text("220 ready\r\n"))), "FTP: S-port = 2121, 220 ready\r");
}

TEST(PortMap, MissingFileChangesNothing) {
  RowHarness h;
  LoadPortMap(h.tree, "/nonexistent/tramlet/config");
  EXPECT_EQ(EntryText(h.tree, "FTP"), "FTP (0015),54");
}

// SetPorts.Con is read only when it is a regular file: a FIFO or a device
// there is named in a message and the definition files' ports stay. A
// missing file stays silent.
TEST(PortMap, ASetPortsConThatIsNoRegularFileIsNamedAndIgnored) {
  std::vector<std::string> shown;
  MessageSink previous = SetFileMessageSink([&](std::string_view text, std::string_view) { shown.emplace_back(text); });
  const std::string before = EntryText(RowHarness().tree, "FTP");
  {
    ConfigDir dir;
    RowHarness h;
    LoadPortMap(h.tree, dir.path);  // missing
    EXPECT_TRUE(shown.empty());
  }
  const std::function<void(const fs::path&)> makers[] = {
      [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
      [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
      [](const fs::path& f) { fs::create_directory(f); },
  };
  for (const auto& make : makers) {
    ConfigDir dir;
    make(dir.File());
    RowHarness h;
    shown.clear();
    ::alarm(20);  // a read that blocks or never ends fails the test instead of hanging it
    LoadPortMap(h.tree, dir.path);
    ::alarm(0);
    EXPECT_EQ(EntryText(h.tree, "FTP"), before);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(dir.File().string() + ": ", 0), 0u) << shown[0];
  }
  SetFileMessageSink(std::move(previous));
}

TEST(PortMap, FillListsPortEntriesInTreeOrder) {
  RowHarness h;
  SetPortModel model;
  model.Fill(h.tree);
  std::vector<std::string> rows;
  for (const SetPortRow& r : model.Rows()) rows.push_back(r.protocol + "|" + r.type + "|" + r.port);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "WINS|UDP|137", "DHCP|UDP|67", "DNS|UDP|53", "TFTP|UDP|69", "RADIUS|UDP|1812",
                      "SNMP|UDP|161", "RTP|UDP|16384", "RTCP|UDP|16385", "NTP|UDP|123", "HTTP|TCP|80",
                      "FTP|TCP|21", "FTP'|TCP|20", "POP3|TCP|110", "SMTP|TCP|25", "TELNET|TCP|23",
                      "SKinny|TCP|2000"}));
}

TEST(PortMap, OkWritesAndAppliesEveryRow) {
  ConfigDir dir;
  RowHarness h;
  h.tree.LoadProtocolText("Ethernet ABCDEFGHIJ_(1F90),54", false);
  h.tree.LoadProtocolText("Ethernet ABCDEFGHIJKL_(1F91),54", false);
  SetPortModel model;
  model.Fill(h.tree);
  auto rowOf = [&](std::string_view name) {
    for (std::size_t i = 0; i < model.Rows().size(); ++i)
      if (model.Rows()[i].protocol == name) return int(i);
    return -1;
  };
  model.SetCell(rowOf("HTTP"), kSetPortColPort, "70000");     // modulo 65536: 4464
  model.SetCell(rowOf("SMTP"), kSetPortColPort, "abc");       // not a number: 0
  model.SetCell(rowOf("POP3"), kSetPortColType, "UDP");       // the type is not applied
  model.SetCell(rowOf("POP3"), kSetPortColPort, "1110");
  model.DeleteRow(rowOf("TELNET"));
  ASSERT_TRUE(model.Ok(h.tree, dir.path));

  EXPECT_EQ(EntryText(h.tree, "HTTP"), "HTTP (1170),54");
  EXPECT_EQ(EntryText(h.tree, "SMTP"), "SMTP (0000),54");
  EXPECT_EQ(EntryText(h.tree, "POP3"), "POP3 (0456),54");
  const Bytes file = dir.Read();
  ASSERT_EQ(file.size(), 12 * model.Rows().size());
  // Records in row order; a 10-character name fills its field without a zero.
  const std::size_t http = 12 * std::size_t(rowOf("HTTP"));
  EXPECT_EQ(Bytes(file.begin() + long(http), file.begin() + long(http) + 12), Record(4464, "HTTP"));
  const std::size_t ten = 12 * std::size_t(rowOf("ABCDEFGHIJ"));
  EXPECT_EQ(Bytes(file.begin() + long(ten), file.begin() + long(ten) + 12), Record(8080, "ABCDEFGHIJ"));
  const std::size_t twelve = 12 * std::size_t(rowOf("ABCDEFGHIJKL"));
  EXPECT_EQ(Bytes(file.begin() + long(twelve), file.begin() + long(twelve) + 12), Record(8081, "ABCDEFGHIJ"));

  // Next start: the file's ports over the definition files' ports. The deleted
  // row's protocol is back on its defined port; the long name is cut to 10
  // characters, so its record lands on the 10-character entry instead.
  RowHarness next;
  next.tree.LoadProtocolText("Ethernet ABCDEFGHIJ_(0001),54", false);
  next.tree.LoadProtocolText("Ethernet ABCDEFGHIJKL_(0002),54", false);
  LoadPortMap(next.tree, dir.path);
  EXPECT_EQ(EntryText(next.tree, "HTTP"), "HTTP (1170),54");
  EXPECT_EQ(EntryText(next.tree, "POP3"), "POP3 (0456),54");
  EXPECT_EQ(EntryText(next.tree, "TELNET"), "TELNET (0017),54");
  EXPECT_EQ(EntryText(next.tree, "ABCDEFGHIJ"), "ABCDEFGHIJ (1F91),54");
  EXPECT_EQ(EntryText(next.tree, "ABCDEFGHIJKL"), "ABCDEFGHIJKL (0002),54");
}

TEST(PortMap, OkWithoutAWritableFileAppliesNothing) {
  RowHarness h;
  SetPortModel model;
  model.Fill(h.tree);
  model.SetCell(0, kSetPortColPort, "999");
  EXPECT_FALSE(model.Ok(h.tree, "/nonexistent/tramlet/config"));
  EXPECT_EQ(EntryText(h.tree, model.Rows()[0].protocol), "WINS (0089),42");
}

TEST(PortMap, CancelLeavesTreeAndFileAlone) {
  ConfigDir dir;
  dir.Write(Record(2121, "FTP"));
  RowHarness h;
  SetPortModel model;
  model.Fill(h.tree);
  model.SetCell(0, kSetPortColPort, "999");
  model.Cancel();
  EXPECT_EQ(EntryText(h.tree, "WINS"), "WINS (0089),42");
  EXPECT_EQ(dir.Read(), Record(2121, "FTP"));
}

TEST(PortMap, DialogShowsAndStoresAMovedTftpPort) {
  ConfigDir dir;
  RowHarness h;
  h.Build(UdpFrame(1044, 69, Hex("0001 6100 6f6374657400")));
  SetPortModel model;
  model.Fill(h.tree);
  const auto tftp = std::find_if(model.Rows().begin(), model.Rows().end(),
                                 [](const SetPortRow& r) { return r.protocol == "TFTP"; });
  ASSERT_NE(tftp, model.Rows().end());
  EXPECT_EQ(tftp->port, "1044");
  ASSERT_TRUE(model.Ok(h.tree, dir.path));
  RowHarness next;
  LoadPortMap(next.tree, dir.path);
  EXPECT_EQ(EntryText(next.tree, "TFTP"), "TFTP (0414),42");
}

TEST(PortMap, SelectorAndCellValues) {
  EXPECT_EQ(SelectorPort("0015"), 21);
  EXPECT_EQ(SelectorPort("FFFF"), 65535);
  EXPECT_EQ(SelectorPort("0b"), 11 << 8);
  EXPECT_EQ(SelectorPort(""), 0);
  EXPECT_EQ(PortCellValue("65536"), 0);
  EXPECT_EQ(PortCellValue("70000"), 4464);
  EXPECT_EQ(PortCellValue(" 21x"), 21);
  EXPECT_EQ(PortCellValue(""), 0);
}

}  // namespace
}  // namespace tramlet::test
