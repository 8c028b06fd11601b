// The run directory: which one a program takes (its build tree, or the
// user's own when installed), how the user's is made from the shipped files
// and kept on later starts, what a start that cannot make it says, and
// tramlet-cli working in it with the files named relative to where it was
// started.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "common/RunDirectory.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class RunDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = fs::path(::testing::TempDir()) / ("tramlet-run-directory-" + std::to_string(::getpid()));
    fs::remove_all(top_);
    // The shipped files as a package lays them out, with a program beside
    // them as in a build tree's run folder (never copied).
    WriteText(data() / "Protocol" / "ARP.Pro", "ARP shipped\n");
    WriteText(data() / "Protocol" / "DNS.Pro", "DNS shipped\n");
    WriteText(data() / "Config" / "Tramlet.inf", "inf\n");
    WriteText(data() / "Config" / "Tramlet.sys", "sim\n");
    WriteText(data() / "tramlet", "a program\n");
  }
  void TearDown() override {
    ::chmod(top_.c_str(), 0700);
    fs::remove_all(top_);
  }
  fs::path data() const { return top_ / "share" / "tramlet"; }

  fs::path top_;
};

TEST_F(RunDirectoryTest, ABuildTreeRunsWhereItIsAnInstallationInTheUsersOwn) {
  const fs::path bin = top_ / "lib";
  fs::create_directories(bin);
  const fs::path buildRun = top_ / "build" / "run";
  fs::create_directories(buildRun / "Protocol");
  struct Case {
    const char* name;
    RunDirectoryFacts facts;
    bool installed;
    fs::path runDir;  // empty: the current directory
    fs::path sourceDir;
  };
  const Case cases[] = {
      {"build tree", {buildRun, data(), "", "/xdg", "/home/u"}, false, {}, buildRun},
      {"build tree, no data directory", {buildRun, top_ / "none", "", "", "/home/u"}, false, {}, buildRun},
      {"installed", {bin, data(), "", "/xdg", "/home/u"}, true, "/xdg/tramlet", data()},
      {"installed, no XDG_DATA_HOME",
       {bin, data(), "", "", "/home/u"},
       true,
       "/home/u/.local/share/tramlet",
       data()},
      {"installed, relative XDG_DATA_HOME",
       {bin, data(), "", "xdg", "/home/u"},
       true,
       "/home/u/.local/share/tramlet",
       data()},
      {"installed, override", {bin, data(), "/tmp/mine", "/xdg", "/home/u"}, true, "/tmp/mine", data()},
      {"build tree, override",
       {buildRun, data(), "/tmp/mine", "/xdg", "/home/u"},
       false,
       "/tmp/mine",
       buildRun},
      {"neither", {bin, top_ / "none", "", "/xdg", "/home/u"}, false, {}, top_ / "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunDirectoryChoice choice = ChooseRunDirectory(c.facts);
    EXPECT_EQ(choice.installed, c.installed);
    EXPECT_EQ(choice.runDir, c.runDir);
    EXPECT_EQ(choice.sourceDir, c.sourceDir);
  }
  // Installed without any home: said, not run in whatever folder it was started.
  const RunDirectoryChoice homeless = ChooseRunDirectory({bin, data(), "", "", ""});
  EXPECT_NE(EnterRunDirectory(homeless).find("No run directory"), std::string::npos);
}

TEST_F(RunDirectoryTest, TheFirstStartCopiesTheShippedFilesLaterStartsKeepTheUsersAndAddNewOnes) {
  const fs::path run = top_ / "home" / ".local" / "share" / "tramlet";
  ASSERT_EQ(PrepareRunDirectory(data(), run), "");
  EXPECT_EQ(ReadText(run / "Protocol" / "ARP.Pro"), "ARP shipped\n");
  EXPECT_EQ(ReadText(run / "Config" / "Tramlet.sys"), "sim\n");
  EXPECT_FALSE(fs::exists(run / "tramlet"));  // programs stay where they are
  EXPECT_EQ(ModeOf(run), 0700u);
  EXPECT_EQ(ModeOf(top_ / "home" / ".local"), 0700u);          // missing parents made private too
  for (const auto& e : fs::recursive_directory_iterator(run))  // whole files only, no temporaries
    EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();

  // The user edits a definition, writes settings, and deletes one shipped
  // file; a newer package ships another definition and changes one.
  WriteText(run / "Protocol" / "ARP.Pro", "ARP edited\n");
  WriteText(run / "Config" / "IPFilter.Con", "settings\n");
  fs::remove(run / "Protocol" / "DNS.Pro");
  WriteText(data() / "Protocol" / "NEW.Pro", "new\n");
  WriteText(data() / "Config" / "Tramlet.sys", "pcap\n");
  ASSERT_EQ(PrepareRunDirectory(data(), run), "");
  EXPECT_EQ(ReadText(run / "Protocol" / "ARP.Pro"), "ARP edited\n");
  EXPECT_EQ(ReadText(run / "Config" / "IPFilter.Con"), "settings\n");
  EXPECT_EQ(ReadText(run / "Config" / "Tramlet.sys"), "sim\n");
  EXPECT_EQ(ReadText(run / "Protocol" / "NEW.Pro"), "new\n");
  EXPECT_EQ(ReadText(run / "Protocol" / "DNS.Pro"), "DNS shipped\n");
}

TEST_F(RunDirectoryTest, ARunDirectoryThatCannotBeMadeOrIsAnotherUsersIsRefusedWithItsReason) {
  WriteText(top_ / "a-file", "x");
  struct Case {
    const char* name;
    fs::path run;
    const char* said;
  };
  const Case cases[] = {
      {"XDG_DATA_HOME is a file", top_ / "a-file" / "tramlet", "cannot be made: Not a directory"},
      {"run directory is a file", top_ / "a-file", "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string said = PrepareRunDirectory(data(), c.run);
    EXPECT_NE(said.find(c.run.string()), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  // A folder the user may not write (root may write any: only as a user).
  if (::geteuid() != 0) {
    const fs::path locked = top_ / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0500);
    const std::string said = PrepareRunDirectory(data(), locked / "share" / "tramlet");
    EXPECT_NE(said.find("cannot be made: Permission denied"), std::string::npos) << said;
    ::chmod(locked.c_str(), 0700);
  } else {
    const fs::path theirs = top_ / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const std::string said = PrepareRunDirectory(data(), theirs);
    EXPECT_NE(said.find("belongs to another user (uid 65534)"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(theirs / "Protocol"));  // nothing written into it
  }
}

TEST_F(RunDirectoryTest, ACopyCutShortByAFullDiskLeavesNoHalfFileAndTheNextStartCompletesIt) {
  WriteText(data() / "Protocol" / "BIG.Pro", std::string(8192, 'b'));
  const fs::path run = top_ / "run";
  // A file size limit stands for the full disk: writes past it fail.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string said = PrepareRunDirectory(data(), run);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_NE(said.find("BIG.Pro cannot be copied"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(run / "Protocol" / "BIG.Pro"));
  for (const auto& e : fs::recursive_directory_iterator(run))
    EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();

  ASSERT_EQ(PrepareRunDirectory(data(), run), "");
  EXPECT_EQ(fs::file_size(run / "Protocol" / "BIG.Pro"), 8192u);
}

// tramlet-cli given a run directory: made from the build tree's files,
// worked in, and the files of the command line still the user's, relative
// to where it was started (the display filter's text is left alone).
TEST_F(RunDirectoryTest, TheCliWorksInTheRunDirectoryWithTheFilesNamedWhereItWasStarted) {
  const fs::path here = top_ / "here";
  fs::create_directories(here);
  fs::copy_file(fs::path(TRAMLET_SOURCE_DIR) / "res" / "samples" / "sample.pcap", here / "sample.pcap");
  const fs::path run = top_ / "mine";
  const std::string cli = std::string(TRAMLET_RUN_DIR) + "/tramlet-cli";
  auto runCli = [&](const std::string& runDir, const std::string& args) {
    const std::string out = (top_ / "out.txt").string();
    const std::string command = "cd '" + here.string() + "' && TRAMLET_RUN_DIR='" + runDir + "' '" + cli +
                                "' " + args + " > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    return std::make_pair(WEXITSTATUS(status), ReadText(out));
  };
  const auto [listed, rows] = runCli(run.string(), "list -Y 'ip.addr == 192.168.1.0/24' sample.pcap");
  EXPECT_EQ(listed, 0) << rows;
  EXPECT_NE(rows.find("192.168.1."), std::string::npos) << rows;
  EXPECT_TRUE(fs::exists(run / "Protocol" / "ARP.Pro"));
  EXPECT_TRUE(fs::exists(run / "Config" / "Tramlet.inf"));
  EXPECT_FALSE(fs::exists(run / "tramlet-cli"));

  const auto [converted, said] = runCli(run.string(), "convert sample.pcap copy.Net");
  EXPECT_EQ(converted, 0) << said;
  EXPECT_TRUE(fs::exists(here / "copy.Net"));
  EXPECT_FALSE(fs::exists(run / "copy.Net"));

  WriteText(top_ / "a-file", "x");
  const auto [refused, why] = runCli((top_ / "a-file" / "run").string(), "list sample.pcap");
  EXPECT_EQ(refused, 1);
  EXPECT_NE(why.find("cannot be made: Not a directory"), std::string::npos) << why;
}

}  // namespace
}  // namespace tramlet
