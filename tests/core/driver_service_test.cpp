// The driver service: every result code of start and stop, the stale-service
// removal, and the driver loaded while the service runs. Needs no root: the
// registry lives in a runtime directory the test makes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/DriverMessages.h"
#include "driver/DriverService.h"
#include "driver/PacketDriver.h"
#include "driver/platform/Driver.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;

class DriverServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    char tmpl[] = "/tmp/tramlet-svc-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root_ = tmpl;
    fs::create_directories(root_ / "run");
    fs::create_directories(root_ / "app" / "Config");
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    WriteSys("backend=sim\n");
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    unsetenv("TRAMLET_BACKEND");
    fs::current_path(root_ / "app");
    SetDriverMessageHandler([](std::string_view, std::string_view) {});
  }
  void TearDown() override {
    StopDriverService();
    platform::UnloadDriver();
    SetDriverMessageHandler({});
    fs::current_path(oldCwd_);
    unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void WriteSys(const std::string& text) { std::ofstream(root_ / "app" / "Config" / "Tramlet.sys") << text; }
  fs::path ServiceDir() const { return root_ / "run" / "tramlet" / "Tramlet"; }
  std::string Registration() const {
    std::ifstream in(ServiceDir() / "service");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path oldCwd_;
  fs::path root_;
};

TEST_F(DriverServiceTest, StartLoadsTheDriverAndStopUnloadsIt) {
  AdapterList list;
  EXPECT_FALSE(PacketEnumAdapters(list));
  ASSERT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
  const std::string reg = Registration();
  EXPECT_NE(reg.find("display=Tramlet PACKET Protocol\n"), std::string::npos);
  EXPECT_NE(reg.find("binary=" + (root_ / "app").string() + "/Config/Tramlet.sys\n"), std::string::npos);
  EXPECT_NE(reg.find("state=running\n"), std::string::npos);
  EXPECT_TRUE(PacketEnumAdapters(list));
  EXPECT_EQ(list.descriptions[0], "sim0");

  EXPECT_EQ(StopDriverService(), kStopServiceOk);
  EXPECT_FALSE(fs::exists(ServiceDir()));
  EXPECT_FALSE(PacketEnumAdapters(list));
}

TEST_F(DriverServiceTest, ASecondStartFindsTheServiceRegistered) {
  ASSERT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceExists);
}

TEST_F(DriverServiceTest, StaleServiceOfACrashedRunIsRemoved) {
  // A registration left running by a process that has ended.
  fs::create_directories(ServiceDir());
  std::ofstream(ServiceDir() / "service") << "name=Tramlet\nstate=running\npid=999999999\nstarted=1\n";
  RemoveStaleDriverService();
  EXPECT_FALSE(fs::exists(ServiceDir()));
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
}

TEST_F(DriverServiceTest, ADriverThatCannotStartStaysRegisteredUntilTheNextStart) {
  WriteSys("backend=nosuch\n");
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceStartFailed);
  EXPECT_TRUE(fs::exists(ServiceDir()));
  WriteSys("backend=sim\n");
  RemoveStaleDriverService();
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
  fs::remove(root_ / "app" / "Config" / "Tramlet.sys");
  StopDriverService();
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceStartFailed);
}

TEST_F(DriverServiceTest, NoRegistryGivesCodeOne) {
  std::ofstream(root_ / "file") << "x";
  setenv("XDG_RUNTIME_DIR", (root_ / "file").c_str(), 1);
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceNoManager);
  EXPECT_EQ(StopDriverService(), kStopServiceNoManager);
  RemoveStaleDriverService();  // returns quietly
}

TEST_F(DriverServiceTest, RegistryWritableByOthersIsRefused) {
  fs::create_directories(root_ / "run" / "tramlet");
  fs::permissions(root_ / "run" / "tramlet", fs::perms::all, fs::perm_options::replace);
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceNoManager);
}

TEST_F(DriverServiceTest, CreateFailsWithoutACurrentDirectory) {
  fs::create_directories(root_ / "gone");
  fs::current_path(root_ / "gone");
  fs::remove(root_ / "gone");
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceCreateFailed);
  EXPECT_FALSE(fs::exists(ServiceDir()));
}

TEST_F(DriverServiceTest, StopWithoutServiceGivesCodeTwo) {
  EXPECT_EQ(StopDriverService(), kStopServiceOpenFailed);
}

TEST_F(DriverServiceTest, AServiceAnotherLiveProcessRunsCannotBeStopped) {
  // The parent process is alive; its start time makes the record its own.
  const pid_t parent = getppid();
  std::ifstream stat("/proc/" + std::to_string(parent) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field, started;
  for (int i = 3; i <= 22 && fields >> field; ++i) started = field;
  fs::create_directories(ServiceDir());
  std::ofstream(ServiceDir() / "service")
      << "name=Tramlet\nstate=running\npid=" << parent << "\nstarted=" << started << "\n";
  EXPECT_EQ(StopDriverService(), kStopServiceStopFailed);
  EXPECT_TRUE(fs::exists(ServiceDir()));
  fs::remove_all(ServiceDir());
}

TEST_F(DriverServiceTest, AServiceThatCannotBeDeletedGivesCodeFourThenFive) {
  ASSERT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
  std::ofstream(ServiceDir() / "left-behind") << "x";
  EXPECT_EQ(StopDriverService(), kStopServiceDeleteFailed);
  RemoveStaleDriverService();
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceExists);
  fs::remove(ServiceDir() / "left-behind");
  RemoveStaleDriverService();
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
}

TEST(DriverServiceMessages, EveryCodeHasItsText) {
  EXPECT_EQ(StartServiceMessage(1), "Open SCManager() Faild !");
  EXPECT_EQ(StartServiceMessage(2), "Driver 啟動失敗 ! 請重新執行程式 .");
  EXPECT_EQ(StartServiceMessage(3), "Open Service() Faild !");
  EXPECT_EQ(StartServiceMessage(4), "Start Service() Faild ! ");
  EXPECT_EQ(StartServiceMessage(5), "CreateService() Faild Service is ERROR_IO_PENDING or ERROR_SERVICE_EXISTS !");
  EXPECT_EQ(StopServiceMessage(1), "Open SCManager() Faild !");
  EXPECT_EQ(StopServiceMessage(2), "Open Service() Faild !");
  EXPECT_EQ(StopServiceMessage(3), "ControlService() Faild !");
  EXPECT_EQ(StopServiceMessage(4), "DeleteSrevice() Faild !");
  EXPECT_EQ(StartServiceMessage(0), "");
  EXPECT_EQ(StopServiceMessage(0), "");
}

TEST(DriverBackend, EnvironmentOverridesTheDriverFile) {
  setenv("TRAMLET_BACKEND", "sim", 1);
  EXPECT_EQ(DriverBackendName("/nonexistent/Tramlet.sys"), "sim");
  unsetenv("TRAMLET_BACKEND");
  EXPECT_EQ(DriverBackendName("/nonexistent/Tramlet.sys"), "");
  EXPECT_EQ(DriverBackendName(std::string(TRAMLET_SOURCE_DIR) + "/Config/Tramlet.sys"), "pcap");
}

}  // namespace
}  // namespace tramlet
