// tramlet-cli adapters on the simulated adapters: one line per adapter with
// its index, description and the six values of the adapter tree.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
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
  EXPECT_EQ(r.out, "Start Service() Faild ! \n");
}

}  // namespace
