// Adapter information: cutting values out of the ipconfig report, the file
// temp.bpl, the adapter tree and Select Adapter, running the command, and
// tramlet-ipconfig's report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "adapters/AdapterTree.h"
#include "adapters/IpConfig.h"
#include "driver/DriverMessages.h"
#include "driver/platform/SimNetwork.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kFixture = std::string(TRAMLET_TEST_DATA) + "/ipconfig/two_adapters.txt";

// Each occurrence of the label fills the next slot in order, and the slot after the last
// occurrence gets "None" while the slots after that stay empty: two Descriptions give {a, b,
// "None", ""}, and WINS Server, absent from the report, gives {"None", "", "", ""}.
TEST(ExtractIpConfigValues, CutsEachOccurrence) {
  const std::string report = ReadText(kFixture);
  struct Case {
    std::string_view label;
    IpConfigValues expected;
  };
  const std::vector<Case> cases = {
      {"Description", {"Realtek RTL8139 Family PCI Fast Ethernet NIC", "Intel(R) PRO/Wireless 2200BG", "None", ""}},
      {"Physical Address", {"00-E0-4C-12-34-56", "00-0C-F1-AA-BB-CC", "None", ""}},
      {"IP Address", {"192.168.1.20", "10.0.0.7", "None", ""}},
      {"Default Gateway", {"192.168.1.1", "None", "None", ""}},  // blanks only: None
      {"DNS Servers", {"168.95.1.1", "10.0.0.53", "None", ""}},  // the second server is not read
      {"WINS Server", {"None", "", "", ""}},
  };
  for (const Case& c : cases) {
    IpConfigValues values;
    ExtractIpConfigValues(report, values, c.label);
    EXPECT_EQ(values, c.expected) << c.label;
  }
}

TEST(ExtractIpConfigValues, KeepsLeadingBlanksAndCountsLongerLabels) {
  IpConfigValues values;
  ExtractIpConfigValues("Autoconfiguration IP Address: 169.254.0.9\nIP Address:   10.1.1.1\n", values, "IP Address");
  EXPECT_EQ(values, (IpConfigValues{"169.254.0.9", "  10.1.1.1", "None", ""}));
  IpConfigValues fresh;
  // A colon with nothing after it still fills a slot with "None", and the closing "None" fills a
  // second one, matching the count of 2.
  EXPECT_EQ(ExtractIpConfigValues("IP Address:", fresh, "IP Address"), 2);  // nothing after the colon
  EXPECT_EQ(fresh, (IpConfigValues{"None", "None", "", ""}));
}

// temp.bpl is named relative to the working folder, so each test first moves into a fresh folder
// of its own. Driver messages are collected as "caption: text" so the tests can compare them.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    char tmpl[] = "/tmp/tramlet-adp-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    fs::current_path(dir_);
    SetDriverMessageHandler([this](std::string_view text, std::string_view caption) {
      messages.push_back(std::string(caption) + ": " + std::string(text));
    });
  }
  void TearDown() override {
    // The handler is cleared and the old folder restored before the temporary folder is removed.
    SetDriverMessageHandler({});
    fs::current_path(old_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path old_, dir_;
  std::vector<std::string> messages;
};

TEST_F(InTempDir, ReadIpConfigValuesReadsThenEmptiesTheFile) {
  IpConfigValues values{"x", "x", "x", "x"};
  // With no temp.bpl, every slot is cleared and one "Open File Error" message is raised.
  ReadIpConfigValues(values, "IP Address", false);
  EXPECT_EQ(values, (IpConfigValues{"", "", "", ""}));
  EXPECT_EQ(messages, std::vector<std::string>{"Error!: Open File Error !!!"});

  fs::copy_file(kFixture, "temp.bpl");
  ReadIpConfigValues(values, "Subnet Mask", false);
  EXPECT_EQ(values, (IpConfigValues{"255.255.255.0", "255.0.0.0", "None", ""}));
  // The last argument true empties the file after reading; the file is kept with size 0 rather
  // than removed.
  ReadIpConfigValues(values, "DNS Servers", true);
  EXPECT_TRUE(fs::exists("temp.bpl"));
  EXPECT_EQ(fs::file_size("temp.bpl"), 0u);
}

TEST_F(InTempDir, OnlyTheFirst4096BytesAreRead) {
  // 4090 blanks and a newline put the label at offset 4091. Its end falls past byte 4096, so the
  // label is never seen and slot 0 gets "None".
  std::string report(4090, ' ');
  report += "\nIP Address. . : 10.9.9.9\n";
  std::ofstream("temp.bpl") << report;
  IpConfigValues values;
  ReadIpConfigValues(values, "IP Address", false);
  EXPECT_EQ(values[0], "None");
}

// temp.bpl as something other than a regular file of this user with one name:
// it is neither read nor emptied nor appended to, and what it leads to is
// left as it was.
TEST_F(InTempDir, APlantedReportFileIsLeftAlone) {
  const std::string victimText = "Description . . : victim\n";
  struct Case {
    std::string name;
    std::function<void()> plant;
  };
  // A hard link is refused because the file then has two names. A link to nothing is refused
  // without the missing target being created.
  const std::vector<Case> cases = {
      {"symbolic link", [] { fs::create_symlink("victim", "temp.bpl"); }},
      {"link to nothing", [] { fs::create_symlink("nothing", "temp.bpl"); }},
      {"hard link", [] { fs::create_hard_link("victim", "temp.bpl"); }},
      {"FIFO", [] { ASSERT_EQ(mkfifo("temp.bpl", 0600), 0); }},
      {"folder", [] { fs::create_directory("temp.bpl"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream("victim") << victimText;
    c.plant();
    messages.clear();
    // The reads and the run go on another thread so that an open that blocks on the FIFO cannot
    // hang the test. The 10 second wait below turns such a block into a failure.
    auto attempt = std::async(std::launch::async, [] {
      IpConfigValues values{"x", "x", "x", "x"};
      ReadIpConfigValues(values, "Description", false);
      ReadIpConfigValues(values, "DNS Servers", true);
      return std::make_pair(values, RunIpConfigReport(3));
    });
    if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "waits on temp.bpl";
      signal(SIGPIPE, SIG_IGN);  // a write into the FIFO released here finds no reader
      // Let each waiting open go on: a FIFO opened at both ends releases it.
      while (attempt.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        // A read-write nonblocking open is both a reader and a writer of the FIFO, which lets a
        // blocked open on the other thread return.
        int fd = open("temp.bpl", O_RDWR | O_NONBLOCK);
        if (fd >= 0) close(fd);
      }
    }
    const auto [values, run] = attempt.get();
    EXPECT_EQ(values, (IpConfigValues{"", "", "", ""}));
    EXPECT_EQ(run, IpConfigRun::kRefused);
    // Each of the two reads gives "Open File Error", and the run is refused with the plain-file
    // message naming the folder.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Error!: Open File Error !!!", "Error!: Open File Error !!!",
                            "Error!: temp.bpl in " + dir_.string() + " is not a plain file of this user: it is left as it is."}));
    EXPECT_EQ(ReadText("victim"), victimText);
    EXPECT_FALSE(fs::exists("nothing"));
    fs::remove_all("temp.bpl");
    fs::remove("victim");
  }
}

TEST_F(InTempDir, AFolderOthersMayWriteGetsNoReport) {
  // A folder others may write is refused whether it is world-writable, world-writable with the
  // sticky bit, or group-writable. No temp.bpl is created in any of these cases.
  for (fs::perms mode : {fs::perms::all, fs::perms::all | fs::perms::sticky_bit,
                         fs::perms::owner_all | fs::perms::group_all}) {
    fs::permissions(dir_, mode, fs::perm_options::replace);
    messages.clear();
    EXPECT_EQ(RunIpConfigReport(3), IpConfigRun::kRefused);
    EXPECT_EQ(messages, std::vector<std::string>{"Error!: temp.bpl is not written in " + dir_.string() +
                                                 ": other users may write to that folder."});
    EXPECT_FALSE(fs::exists("temp.bpl"));
  }
  // With owner-only rights the folder check reports no problem, given as an empty string.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(IpConfigFileProblem(), "");
}

// Each name becomes both the adapter's description and its device name wrapped as
// \Device\TRM_{name}; count is set to the number of names.
AdapterList Adapters(std::vector<std::string> names) {
  AdapterList list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    list.descriptions[i] = names[i];
    list.deviceNames[i] = "\\Device\\TRM_{" + names[i] + "}";
  }
  list.count = int(names.size());
  return list;
}

TEST_F(InTempDir, TreeMatchesAdaptersToReportBlocks) {
  fs::copy_file(kFixture, "temp.bpl");
  AdapterTreeModel tree;
  // Driver names with and without trailing blanks; a third adapter absent
  // from the report.
  tree.BuildFrom(Adapters({"Realtek RTL8139 Family PCI Fast Ethernet NIC  ", "Intel(R) PRO/Wireless 2200BG",
                           "Other NIC"}));
  // The root item's text carries the local host name.
  EXPECT_EQ(tree.items()[0].text, "Adapter ( " + GetLocalHostName() + " ) ");
  // The six values are MAC, IP address, mask, gateway, DHCP server and DNS server. The driver name
  // with trailing blanks still matches its report block.
  EXPECT_EQ(tree.AdapterValues(tree.AdapterItem(0)),
            (std::vector<std::string>{"00-E0-4C-12-34-56", "192.168.1.20", "255.255.255.0", "192.168.1.1",
                                      "192.168.1.1", "168.95.1.1"}));
  EXPECT_EQ(tree.AdapterValues(tree.AdapterItem(1)),
            (std::vector<std::string>{"00-0C-F1-AA-BB-CC", "10.0.0.7", "255.0.0.0", "None", "10.0.0.1",
                                      "10.0.0.53"}));
  // An adapter with no matching block gets no value children.
  EXPECT_TRUE(tree.AdapterValues(tree.AdapterItem(2)).empty());
  std::vector<int> images;
  for (auto child : tree.items()[std::size_t(tree.AdapterItem(0))].children)
    images.push_back(tree.items()[std::size_t(child)].image);
  // The six value children use images 2 through 7, one per value.
  EXPECT_EQ(images, (std::vector<int>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(tree.selected(), tree.root());
  EXPECT_TRUE(tree.items()[0].expanded);
  EXPECT_EQ(tree.comboEntries().size(), 3u);
  EXPECT_EQ(tree.comboSelection(), 0);
  // Building the tree emptied temp.bpl, so the next build finds no report.
  EXPECT_EQ(fs::file_size("temp.bpl"), 0u);

  // A second build without a new report shows bare adapters.
  tree.BuildFrom(Adapters({"Intel(R) PRO/Wireless 2200BG"}));
  EXPECT_TRUE(tree.AdapterValues(tree.AdapterItem(0)).empty());
  // An empty but present temp.bpl raises no "Open File Error" message.
  EXPECT_TRUE(messages.empty());
}

TEST_F(InTempDir, OneAdapterIsComparedWithTheFirstBlockOnly) {
  // j runs below the adapter count: with one adapter, the second block is
  // never looked at.
  fs::copy_file(kFixture, "temp.bpl");
  AdapterTreeModel tree;
  tree.BuildFrom(Adapters({"Intel(R) PRO/Wireless 2200BG"}));
  EXPECT_TRUE(tree.AdapterValues(tree.AdapterItem(0)).empty());
}

TEST_F(InTempDir, MissingReportShowsTheMessageOncePerReadAndLeavesBareAdapters) {
  AdapterTreeModel tree;
  tree.BuildFrom(Adapters({"a", "b"}));
  // Two adapters, each read failing once, plus the final emptying read make three messages.
  EXPECT_EQ(messages.size(), 3u);  // one per adapter and the emptying read
  EXPECT_TRUE(tree.AdapterValues(tree.AdapterItem(1)).empty());
}

TEST_F(InTempDir, SelectAdapterAndRightClick) {
  fs::copy_file(kFixture, "temp.bpl");
  AdapterTreeModel tree;
  // Before any build there is no adapter to select.
  EXPECT_EQ(tree.SelectAdapter(), std::nullopt);  // nothing built
  tree.BuildFrom(Adapters({"Realtek RTL8139 Family PCI Fast Ethernet NIC", "Intel(R) PRO/Wireless 2200BG"}));
  EXPECT_EQ(tree.SelectAdapter(), 0);  // the root stands for the first adapter
  const auto second = tree.AdapterItem(1);
  const auto valueOfSecond = tree.items()[std::size_t(second)].children[3];
  // Right-clicking a value selects it and maps it to its adapter, which also moves the combo
  // selection to 1.
  EXPECT_EQ(tree.RightClick(valueOfSecond), kContextMenuAdapter);
  EXPECT_EQ(tree.SelectAdapter(), 1);
  EXPECT_EQ(tree.comboSelection(), 1);
  // A click on no item gives no menu and leaves the selection where it was.
  EXPECT_EQ(tree.RightClick(AdapterTreeModel::kNoItem), kContextMenuNone);
  EXPECT_EQ(tree.selected(), valueOfSecond);  // unchanged
  tree.Select(tree.AdapterItem(0));
  EXPECT_EQ(tree.SelectAdapter(), 0);
}

TEST_F(InTempDir, RunCommandAndWaitBoundsTheWait) {
  // The command runs through the shell, so the redirection works, and true means it finished
  // within the bound.
  EXPECT_TRUE(RunCommandAndWait("echo hello >> out.txt", 3));
  EXPECT_EQ(ReadText("out.txt"), "hello\n");
  const auto start = std::chrono::steady_clock::now();
  // A 5 second sleep under a 1 second bound returns false well before the sleep ends.
  EXPECT_FALSE(RunCommandAndWait("sleep 5", 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // An empty command also gives false.
  EXPECT_FALSE(RunCommandAndWait("", 1));
}

TEST(IpConfigCommandLine, NamesTheProgramBesideThisOne) {
  const std::string line = IpConfigCommandLine();
  char exe[4096] = {};
  // The running test binary's folder is found through /proc/self/exe. The quoted program in that
  // folder is expected, with its report appended to temp.bpl.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  const std::string dir = fs::path(exe).parent_path().string();
  EXPECT_EQ(line, "'" + dir + "/tramlet-ipconfig' /all >> temp.bpl");
}

// tramlet-ipconfig with the sim backend: each Description is an adapter name
// the driver enumerates, and the tree built from its report fills both.
TEST_F(InTempDir, IpConfigReportMatchesTheSimulatedAdapters) {
  const std::string program = std::string(TRAMLET_RUN_DIR) + "/tramlet-ipconfig";
  ASSERT_TRUE(fs::exists(program));
  // The real program runs with the sim backend and appends to temp.bpl, which the tree then reads
  // like a Windows report.
  ASSERT_TRUE(RunCommandAndWait("TRAMLET_BACKEND=sim '" + program + "' /all >> temp.bpl", 10));
  AdapterTreeModel tree;
  tree.BuildFrom(Adapters({"sim0", "sim1"}));
  const auto sims = sim::DefaultAdapters();
  EXPECT_EQ(tree.AdapterValues(tree.AdapterItem(0)),
            (std::vector<std::string>{"02-54-52-4D-00-01", sims[0].ip, sims[0].mask, sims[0].gateway,
                                      sims[0].dhcpServer, sims[0].dnsServer}));
  // The second simulated adapter reports no DHCP server, which reads as "None".
  EXPECT_EQ(tree.AdapterValues(tree.AdapterItem(1))[4], "None");  // no DHCP server
}

}  // namespace
}  // namespace tramlet
