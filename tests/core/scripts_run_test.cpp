// scripts/run started through sudo: root installs the packages, the build
// and the windows are the user's, and only the user (and the user's group)
// may run the program that has cap_net_raw. Run on a copy of the script in
// a tree of stub scripts (no packages, no real build), as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tramlet {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;  // nobody stands for the user who typed sudo

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteScript(const fs::path& p, const std::string& text) {
  std::ofstream(p) << "#!/bin/sh\n" << text;
  fs::permissions(p, fs::perms(0755));
}

TEST(ScriptsRun, UnderSudoTheBuildAndTheWindowsAreTheUsersAndOnlyTheyMayRunTheCapableProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (it plays sudo)";
  if (std::system("command -v setpriv >/dev/null && command -v setcap >/dev/null && command -v getcap >/dev/null") != 0)
    GTEST_SKIP() << "needs setpriv and setcap";
  const fs::path top = fs::temp_directory_path() / ("tramlet-scripts-run-" + std::to_string(::getpid()));
  fs::remove_all(top);
  fs::create_directories(top / "scripts");
  fs::create_directories(top / "build" / "run" / "Config");
  fs::copy_file(fs::path(TRAMLET_SOURCE_DIR) / "scripts" / "run", top / "scripts" / "run");
  const fs::path log = top / "log";
  // deps: as root; build: records who ran it and lays out a "program" that
  // records who runs it.
  WriteScript(top / "scripts" / "deps", "echo deps $(id -u) >> '" + log.string() + "'\n");
  WriteScript(top / "scripts" / "build",
              "echo build $(id -u) >> '" + log.string() + "'\n"
              "run=\"$(dirname \"$0\")/../build/run\"\n"
              "printf '#!/bin/sh\\necho tramlet $(id -u) $HOME \"$@\" >> " + log.string() + "\\n' > \"$run/tramlet\"\n"
              "chmod 0755 \"$run/tramlet\"\n");
  // What an earlier build as root left: a root-owned build tree and settings.
  std::ofstream(top / "build" / "run" / "Config" / "IPFilter.Con") << "x";
  const std::string user = std::to_string(kUser) + ":" + std::to_string(kUser);
  ASSERT_EQ(std::system(("chown -R " + user + " '" + top.string() + "' && chown -R 0:0 '" + (top / "build").string() +
                         "' && touch '" + log.string() + "' && chmod 0666 '" + log.string() + "'")
                            .c_str()),
            0);
  const std::string command = "cd / && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DISPLAY=:99 SUDO_UID=" +
                              std::to_string(kUser) + " SUDO_GID=" + std::to_string(kUser) +
                              " SUDO_USER=nobody '" + (top / "scripts" / "run").string() + "' --demo";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(log);

  const std::string said = ReadText(log);
  EXPECT_NE(said.find("deps 0\n"), std::string::npos) << said;
  EXPECT_NE(said.find("build " + std::to_string(kUser) + "\n"), std::string::npos) << said;
  EXPECT_NE(said.find("tramlet " + std::to_string(kUser) + " "), std::string::npos) << said;
  EXPECT_NE(said.find(" --demo\n"), std::string::npos) << said;

  struct stat st {};
  ASSERT_EQ(::stat((top / "build" / "run" / "tramlet").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_gid, kUser);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  const fs::path caps = top / "caps";
  std::system(("getcap '" + (top / "build" / "run" / "tramlet").string() + "' > '" + caps.string() + "'").c_str());
  EXPECT_NE(ReadText(caps).find("cap_net_raw=ep"), std::string::npos) << ReadText(caps);
  // The build tree and the settings were handed back.
  ASSERT_EQ(::stat((top / "build" / "run" / "Config" / "IPFilter.Con").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  fs::remove_all(top);
}

}  // namespace
}  // namespace tramlet
