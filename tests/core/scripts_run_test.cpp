// scripts/run started through sudo: root installs the packages, the build
// and the windows are the user's, and only the user (and the user's group)
// may run the program that has cap_net_raw. It builds only the programs it
// starts, never the tests and benchmarks. Run on a copy of the script in a
// tree of stub scripts and a stub cmake (no packages, no real build), as root.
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
  if (std::system(
          "command -v setpriv >/dev/null && command -v setcap >/dev/null && command -v getcap >/dev/null") !=
      0)
    GTEST_SKIP() << "needs setpriv and setcap";
  const fs::path top = fs::temp_directory_path() / ("tramlet-scripts-run-" + std::to_string(::getpid()));
  fs::remove_all(top);
  fs::create_directories(top / "scripts");
  fs::create_directories(top / "build" / "run" / "Config");
  fs::copy_file(fs::path(TRAMLET_SOURCE_DIR) / "scripts" / "run", top / "scripts" / "run");
  const fs::path log = top / "log";
  // deps: as root; cmake: records who ran it and how, and a build lays out
  // "programs" that record who runs them.
  WriteScript(top / "scripts" / "deps", "echo deps $(id -u) >> '" + log.string() + "'\n");
  WriteScript(top / "scripts" / "build", "echo whole-build >> '" + log.string() + "'\n");
  fs::create_directories(top / "bin");
  WriteScript(top / "bin" / "cmake", "echo cmake $(id -u) \"$@\" >> '" + log.string() +
                                         "'\n"
                                         "[ \"$1\" = --build ] || exit 0\n"
                                         "for p in tramlet tramlet-cli; do\n"
                                         "  printf '#!/bin/sh\\necho %s $(id -u) $HOME \"$@\" >> " +
                                         log.string() +
                                         "\\n' $p > \"$2/run/$p\"\n"
                                         "  chmod 0755 \"$2/run/$p\"\n"
                                         "done\n");
  // What an earlier build as root left: a root-owned build tree and settings.
  std::ofstream(top / "build" / "run" / "Config" / "IPFilter.Con") << "x";
  const std::string user = std::to_string(kUser) + ":" + std::to_string(kUser);
  ASSERT_EQ(std::system(("chown -R " + user + " '" + top.string() + "' && chown -R 0:0 '" +
                         (top / "build").string() + "' && touch '" + log.string() + "' && chmod 0666 '" +
                         log.string() + "'")
                            .c_str()),
            0);
  auto runScript = [&](const std::string& display) {
    return "cd / && env -i PATH=" + (top / "bin").string() + ":/usr/sbin:/usr/bin:/sbin:/bin " + display +
           " SUDO_UID=" + std::to_string(kUser) + " SUDO_GID=" + std::to_string(kUser) +
           " SUDO_USER=nobody '" + (top / "scripts" / "run").string() + "' --demo";
  };
  ASSERT_EQ(std::system(runScript("DISPLAY=:99").c_str()), 0) << ReadText(log);

  const std::string uid = std::to_string(kUser);
  const std::string said = ReadText(log);
  EXPECT_NE(said.find("deps 0\n"), std::string::npos) << said;
  // Configured and built as the user, only the programs it starts: no
  // whole build (every test and benchmark).
  EXPECT_NE(
      said.find("cmake " + uid + " -S " + top.string() + " -B " + (top / "build").string() + " -G Ninja"),
      std::string::npos)
      << said;
  EXPECT_NE(said.find("cmake " + uid + " --build " + (top / "build").string() + " -j"), std::string::npos)
      << said;
  EXPECT_NE(said.find(" --target tramlet tramlet-cli tramlet-ipconfig run_dir\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("whole-build"), std::string::npos) << said;
  EXPECT_NE(said.find("tramlet " + uid + " "), std::string::npos) << said;
  EXPECT_NE(said.find(" --demo\n"), std::string::npos) << said;

  struct stat st {};
  ASSERT_EQ(::stat((top / "build" / "run" / "tramlet").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_gid, kUser);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  const fs::path caps = top / "caps";
  std::system(
      ("getcap '" + (top / "build" / "run" / "tramlet").string() + "' > '" + caps.string() + "'").c_str());
  EXPECT_NE(ReadText(caps).find("cap_net_raw=ep"), std::string::npos) << ReadText(caps);
  // The build tree and the settings were handed back.
  ASSERT_EQ(::stat((top / "build" / "run" / "Config" / "IPFilter.Con").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);

  // Without a display: only tramlet-cli is built, and it lists the sample.
  std::ofstream(log, std::ios::trunc).close();
  ASSERT_EQ(std::system((runScript("") + " 2>/dev/null").c_str()), 0) << ReadText(log);
  const std::string headless = ReadText(log);
  EXPECT_NE(headless.find(" --target tramlet-cli run_dir\n"), std::string::npos) << headless;
  EXPECT_NE(headless.find(" list " + top.string() + "/res/samples/sample.pcap\n"), std::string::npos)
      << headless;
  EXPECT_EQ(headless.find("\ntramlet "), std::string::npos) << headless;
  fs::remove_all(top);
}

}  // namespace
}  // namespace tramlet
