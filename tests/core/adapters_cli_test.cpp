// tramlet-cli adapters on the simulated adapters: one line per adapter with
// its index, description and the six values of the adapter tree.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
};

Result RunCli(const std::string& env, const std::string& dir) {
  const std::string command =
      env + " '" + std::string(TRAMLET_RUN_DIR) + "/tramlet-cli' -C '" + dir + "' adapters 2>&1";
  Result r{-1, {}};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class AdaptersCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tramlet-cli-adp-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(AdaptersCli, ListsTheSimulatedAdaptersWithTheirValues) {
  Result r = RunCli("TRAMLET_BACKEND=sim", dir_.string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "0\tsim0\t02-54-52-4D-00-01\t192.168.50.10\t255.255.255.0\t192.168.50.1\t192.168.50.1\t192.168.50.1\n"
            "1\tsim1\t02-54-52-4D-00-02\t10.77.0.2\t255.255.0.0\t10.77.0.1\tNone\t10.77.0.53\n");
  // The report was read and emptied, as a build of the tree leaves it.
  EXPECT_TRUE(fs::exists(dir_ / "temp.bpl"));
  EXPECT_EQ(fs::file_size(dir_ / "temp.bpl"), 0u);
}

TEST_F(AdaptersCli, WithoutADriverFileItFailsWithTheServiceMessage) {
  Result r = RunCli("env -u TRAMLET_BACKEND", dir_.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Start Service() Faild ! The driver file Config/Tramlet.sys cannot be read: No such file or directory.\n");
}

TEST_F(AdaptersCli, ABadBackendIsNamedWithTheOnesThatExist) {
  Result r = RunCli("TRAMLET_BACKEND=pcapx", dir_.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Start Service() Faild ! TRAMLET_BACKEND names the backend \"pcapx\"; the backends are pcap, sim.\n");
}

// The report is appended by the shell, which follows links: it runs only in
// a folder no other user may write, and never into a planted temp.bpl.
TEST_F(AdaptersCli, RefusesAFolderOthersMayWriteAndAPlantedReportFile) {
  fs::permissions(dir_, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  Result r = RunCli("TRAMLET_BACKEND=sim", dir_.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "temp.bpl is not written in " + dir_.string() + ": other users may write to that folder.\n");
  EXPECT_FALSE(fs::exists(dir_ / "temp.bpl"));

  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(dir_ / "victim") << "keep\n";
  fs::create_symlink("victim", dir_ / "temp.bpl");
  r = RunCli("TRAMLET_BACKEND=sim", dir_.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "temp.bpl in " + dir_.string() + " is not a plain file of this user: it is left as it is.\n");
  std::ifstream in(dir_ / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep\n");
}

}  // namespace
