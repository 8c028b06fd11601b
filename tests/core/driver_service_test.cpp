// The driver service: every result code of start and stop, the stale-service
// removal and what it cannot remove, what is wrong with a driver file, and the
// driver loaded while the service runs. Needs no root: the registry lives in
// a runtime directory the test makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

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
    // mkdtemp rewrites the six X characters in place, so the template has to be a writable array
    // and not a string literal; a null return means no directory was made.
    char tmpl[] = "/tmp/tramlet-svc-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root_ = tmpl;
    fs::create_directories(root_ / "run");
    fs::create_directories(root_ / "app" / "Config");
    // Replacing the mode gives the run directory a known owner-only mode whatever the umask left,
    // so the registry made inside it starts from known permissions.
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    // The default driver file names the sim backend, so a start succeeds without real adapters;
    // single tests rewrite or remove it to reach the failure codes.
    WriteSys("backend=sim\n");
    // The registry is created under this directory, at run/tramlet; the overwrite flag replaces a
    // value an earlier test or the shell left.
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    // The variable outranks the driver file, as DriverBackend shows, so a value inherited from the
    // shell would hide what the file names.
    unsetenv("TRAMLET_BACKEND");
    // Start is given a relative binary path, and the registration shows it joined to this
    // directory, as app/Config/Tramlet.sys.
    fs::current_path(root_ / "app");
    // Each message is kept as "caption: text", so tests can check both parts, or that nothing
    // would have been shown.
    SetDriverMessageHandler([this](std::string_view text, std::string_view caption) {
      messages_.push_back(std::string(caption) + ": " + std::string(text));
    });
  }
  void TearDown() override {
    // Stop runs first, while the handler still records and the registry still exists. The current
    // directory is restored before the root is removed, because it lies inside the root.
    StopDriverService();
    platform::UnloadDriver();
    SetDriverMessageHandler({});
    fs::current_path(oldCwd_);
    unsetenv("XDG_RUNTIME_DIR");
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The temporary stream is written and closed at the end of the full expression, so the file is
  // complete before the next line runs.
  void WriteSys(const std::string& text) { std::ofstream(root_ / "app" / "Config" / "Tramlet.sys") << text; }
  fs::path Registry() const { return root_ / "run" / "tramlet"; }
  fs::path ServiceDir() const { return Registry() / "Tramlet"; }
  // Plants a registration marked running under a pid no live process holds, as a crashed run
  // leaves behind, so the stale removal may delete it.
  void WriteStaleRegistration() {
    fs::create_directories(ServiceDir());
    std::ofstream(ServiceDir() / "service") << "name=Tramlet\nstate=running\npid=999999999\nstarted=1\n";
  }
  // Reads the whole registration into a string; a missing file gives an empty string.
  std::string Registration() const {
    std::ifstream in(ServiceDir() / "service");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path oldCwd_;
  fs::path root_;
  // Holds one entry per handler call, in the order the messages came.
  std::vector<std::string> messages_;
};

// Runs f, which must not wait on the FIFO at `fifo`; if it still runs after a
// generous bound, the FIFO is opened at both ends until f goes on, and the
// test fails instead of hanging.
bool FinishesWithoutWaitingOn(const fs::path& fifo, std::function<void()> f) {
  // The async launch policy forces a separate thread, so an open that blocks inside f stalls only
  // that thread and not the test.
  auto done = std::async(std::launch::async, std::move(f));
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  // The write that was blocked now finds no reader left, and SIGPIPE would otherwise end the test
  // process.
  signal(SIGPIPE, SIG_IGN);  // a write into the FIFO released here finds no reader
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    // O_RDWR makes this open a reader and a writer at once, so a blocked open at either end in f
    // returns. O_NONBLOCK keeps this open from waiting itself. The loop repeats every 100 ms
    // because f may open the FIFO again.
    int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  // False means f did wait on the FIFO and was released from here.
  return false;
}

TEST_F(DriverServiceTest, StartLoadsTheDriverAndStopUnloadsIt) {
  AdapterList list;
  // No driver is loaded before the start, so enumeration fails.
  EXPECT_FALSE(PacketEnumAdapters(list));
  ASSERT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
  const std::string reg = Registration();
  EXPECT_NE(reg.find("display=Tramlet PACKET Protocol\n"), std::string::npos);
  // The relative driver path is stored resolved against the current directory, the app folder.
  EXPECT_NE(reg.find("binary=" + (root_ / "app").string() + "/Config/Tramlet.sys\n"), std::string::npos);
  EXPECT_NE(reg.find("state=running\n"), std::string::npos);
  // The start loaded the sim backend, so its first adapter is listed.
  EXPECT_TRUE(PacketEnumAdapters(list));
  EXPECT_EQ(list.descriptions[0], "sim0");

  EXPECT_EQ(StopDriverService(), kStopServiceOk);
  // Stop removes the whole service folder and unloads the driver, so enumeration fails again.
  EXPECT_FALSE(fs::exists(ServiceDir()));
  EXPECT_FALSE(PacketEnumAdapters(list));
}

TEST_F(DriverServiceTest, ASecondStartFindsTheServiceRegistered) {
  ASSERT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceExists);
  // The report adds the pid of the process that runs the service, and here the test process
  // registered it.
  EXPECT_EQ(StartServiceReport(kStartServiceExists),
            "CreateService() Faild Service is ERROR_IO_PENDING or ERROR_SERVICE_EXISTS ! The service is registered "
            "and runs in process " + std::to_string(getpid()) + ".");
}

TEST_F(DriverServiceTest, StaleServiceOfACrashedRunIsRemoved) {
  // A registration left running by a process that has ended.
  fs::create_directories(ServiceDir());
  std::ofstream(ServiceDir() / "service") << "name=Tramlet\nstate=running\npid=999999999\nstarted=1\n";
  // The recorded pid belongs to no live process, so the folder is deleted and the next start
  // creates it anew.
  RemoveStaleDriverService();
  EXPECT_FALSE(fs::exists(ServiceDir()));
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
}

TEST_F(DriverServiceTest, ADriverThatCannotStartStaysRegisteredUntilTheNextStart) {
  WriteSys("backend=nosuch\n");
  // The registration is made before the backend fails, so its folder stays behind.
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceStartFailed);
  EXPECT_TRUE(fs::exists(ServiceDir()));
  WriteSys("backend=sim\n");
  // The stale removal clears the failed registration, so a start with the corrected file succeeds.
  RemoveStaleDriverService();
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
  fs::remove(root_ / "app" / "Config" / "Tramlet.sys");
  StopDriverService();
  // The driver file is read again on each start, so once it is removed the next start fails.
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceStartFailed);
}

TEST_F(DriverServiceTest, NoRegistryGivesCodeOne) {
  std::ofstream(root_ / "file") << "x";
  // A regular file as the runtime directory leaves no place for the registry, so start and stop
  // both report the missing manager.
  setenv("XDG_RUNTIME_DIR", (root_ / "file").c_str(), 1);
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceNoManager);
  EXPECT_EQ(StopDriverService(), kStopServiceNoManager);
  RemoveStaleDriverService();  // returns quietly
}

TEST_F(DriverServiceTest, RegistryWritableByOthersIsRefused) {
  fs::create_directories(root_ / "run" / "tramlet");
  // perms::all gives mode 0777; a registry that others can write is not used, and start reports
  // the missing manager.
  fs::permissions(root_ / "run" / "tramlet", fs::perms::all, fs::perm_options::replace);
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceNoManager);
}

TEST_F(DriverServiceTest, CreateFailsWithoutACurrentDirectory) {
  fs::create_directories(root_ / "gone");
  fs::current_path(root_ / "gone");
  fs::remove(root_ / "gone");
  // The current directory has been deleted, so the relative driver path cannot be resolved;
  // creation fails before any service folder is made.
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceCreateFailed);
  EXPECT_FALSE(fs::exists(ServiceDir()));
}

TEST_F(DriverServiceTest, StopWithoutServiceGivesCodeTwo) {
  // Nothing is registered, so stop fails at opening the service.
  EXPECT_EQ(StopDriverService(), kStopServiceOpenFailed);
}

TEST_F(DriverServiceTest, AServiceAnotherLiveProcessRunsCannotBeStopped) {
  // The parent process is alive; its start time makes the record its own.
  const pid_t parent = getppid();
  std::ifstream stat("/proc/" + std::to_string(parent) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may hold spaces or parentheses, so parsing begins after the
  // last ')'; the +2 skips ") ". The next field is field 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field, started;
  // Counts fields 3 to 22; field 22 is the process start time in clock ticks, so started ends up
  // holding it.
  for (int i = 3; i <= 22 && fields >> field; ++i) started = field;
  fs::create_directories(ServiceDir());
  std::ofstream(ServiceDir() / "service")
      << "name=Tramlet\nstate=running\npid=" << parent << "\nstarted=" << started << "\n";
  // The record's pid and start time match a live process, so stop refuses it and leaves the
  // folder.
  EXPECT_EQ(StopDriverService(), kStopServiceStopFailed);
  EXPECT_TRUE(fs::exists(ServiceDir()));
  // The stale removal leaves it running, too.
  RemoveStaleDriverService();
  EXPECT_TRUE(fs::exists(ServiceDir() / "service"));
  // Declining to remove a live service raises no message.
  EXPECT_TRUE(messages_.empty());
  // Neither stop nor the stale removal deletes a record of a live process, so the test removes it
  // itself.
  fs::remove_all(ServiceDir());
}

TEST_F(DriverServiceTest, StopDeletesWhatTheServiceMadeAndNamesWhatItDidNot) {
  ASSERT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
  std::ofstream(ServiceDir() / "left-behind") << "x";
  // Stop deletes the registration it wrote, but a file it did not make blocks deleting the folder,
  // so it returns the delete failure and names that file.
  EXPECT_EQ(StopDriverService(), kStopServiceDeleteFailed);
  EXPECT_EQ(StopServiceReport(kStopServiceDeleteFailed),
            "DeleteSrevice() Faild ! " + ServiceDir().string() + " holds files the service did not make: left-behind.");
  EXPECT_FALSE(fs::exists(ServiceDir() / "service"));
  EXPECT_TRUE(fs::exists(ServiceDir() / "left-behind"));
}

// What the stale removal cannot delete (files it did not make, or something
// other than a service folder under the service's name) is moved aside and
// reported, so that the new service can be created; nothing of it is deleted.
TEST_F(DriverServiceTest, StaleLeftoversAreMovedAsideAndReported) {
  // plant sets up one kind of leftover in an existing registry; kept is empty when only the moved
  // entry itself is checked.
  struct Case {
    std::string name;
    std::function<void()> plant;
    fs::path kept;  // below the moved-aside name
  };
  const std::vector<Case> cases = {
      {"extra file in the service folder",
       [&] {
         WriteStaleRegistration();
         std::ofstream(ServiceDir() / "left-behind") << "x";
       },
       "left-behind"},
      {"regular file in place of the folder", [&] { std::ofstream(ServiceDir()) << "x"; }, ""},
      {"link in place of the folder",
       [&] {
         fs::create_directories(root_ / "elsewhere");
         std::ofstream(root_ / "elsewhere" / "keep") << "x";
         // The link's target lies outside the registry; moving the link aside must not touch what
         // it points to.
         fs::create_directory_symlink(root_ / "elsewhere", ServiceDir());
       },
       "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The registry is made again each round, since the last step of each round removes it.
    fs::create_directories(Registry());
    c.plant();
    // Cleared after planting, so only the removal's own message is counted.
    messages_.clear();
    RemoveStaleDriverService();
    // The first moved-aside name ends in -1; because each round starts with an empty registry,
    // every case expects that same name.
    const fs::path aside = Registry() / "Tramlet.stale-1";
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("警告視窗: The stale driver service was not removed whole: "), std::string::npos)
        << messages_[0];
    EXPECT_NE(messages_[0].find("; it was moved to " + aside.string() + "."), std::string::npos) << messages_[0];
    // symlink_status checks the entry itself, so a moved link counts even if its target were gone.
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
    if (!c.kept.empty()) {
      EXPECT_TRUE(fs::exists(aside / c.kept));
    }
    // The service name is free again once the leftover was moved, so start and stop succeed.
    EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
    EXPECT_EQ(StopDriverService(), kStopServiceOk);
    fs::remove_all(Registry());
  }
  // The link case moved only the link, and its target's file is still in place.
  EXPECT_TRUE(fs::exists(root_ / "elsewhere" / "keep"));
}

// A FIFO under a name the registry reads or writes is neither waited on nor
// kept: the stale removal clears it and the next start goes on.
TEST_F(DriverServiceTest, AFifoInTheServiceFolderDoesNotBlockTheRemoval) {
  for (const char* name : {"service", "service.new"}) {
    SCOPED_TRACE(name);
    WriteStaleRegistration();  // a running record, rewritten as stopped first
    // For "service" the FIFO takes the place of the record; for "service.new" the running record
    // stays and the FIFO sits under the second name the registry writes.
    if (std::string(name) == "service") fs::remove(ServiceDir() / "service");
    ASSERT_EQ(mkfifo((ServiceDir() / name).c_str(), 0600), 0);
    // If the removal blocks on the FIFO, the helper opens the other end to release it, and the
    // expectation fails.
    EXPECT_TRUE(FinishesWithoutWaitingOn(ServiceDir() / name, [] { RemoveStaleDriverService(); }));
    // The whole service folder is gone, FIFO included, so the next start can create it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ServiceDir())));
    EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
    EXPECT_EQ(StopDriverService(), kStopServiceOk);
  }
}

// "Start Service() Faild !" goes on to say what is wrong with the driver file.
TEST_F(DriverServiceTest, ADriverFileThatCannotStartIsNamedWithTheBackends) {
  const std::string sys = (root_ / "app" / "Config" / "Tramlet.sys").string();
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string detail;
  };
  // Each case leaves one fault; the detail is the text expected after the report's fixed prefix.
  const std::vector<Case> cases = {
      {"missing", [&] { fs::remove(sys); },
       "The driver file " + sys + " cannot be read: No such file or directory."},
      {"unknown backend", [&] { WriteSys("backend=pcapx\n"); },
       "The driver file " + sys + " names the backend \"pcapx\"; the backends are pcap, sim."},
      {"no backend", [&] { WriteSys("driver=Tramlet\n"); },
       "The driver file " + sys + " names no backend; the backends are pcap, sim."},
      {"a folder", [&] { fs::remove(sys); fs::create_directory(sys); },
       "The driver file " + sys + " is not a plain file."},
      {"environment", [&] { setenv("TRAMLET_BACKEND", "bogus", 1); },
       "TRAMLET_BACKEND names the backend \"bogus\"; the backends are pcap, sim."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceStartFailed);
    EXPECT_EQ(StartServiceReport(kStartServiceStartFailed), "Start Service() Faild ! " + c.detail);
    // DriverFileProblem returns the same detail for the same file, so the report's tail is exactly
    // this text.
    EXPECT_EQ(DriverFileProblem(sys), c.detail);
    unsetenv("TRAMLET_BACKEND");
    // remove_all, since the folder case made a directory under the driver file's name.
    fs::remove_all(sys);
    WriteSys("backend=sim\n");
    // The failed start left its registration, so it is stopped before the next case starts.
    StopDriverService();
  }
  // A good file leaves no problem behind.
  EXPECT_EQ(StartDriverService(kDriverBinaryRelativePath), kStartServiceOk);
  // A successful start leaves no problem, so its report is empty.
  EXPECT_EQ(StartServiceReport(kStartServiceOk), "");
}

TEST_F(DriverServiceTest, AFifoAsTheDriverFileIsNotWaitedOn) {
  const fs::path sys = root_ / "app" / "Config" / "Tramlet.sys";
  fs::remove(sys);
  ASSERT_EQ(mkfifo(sys.c_str(), 0600), 0);
  bool loaded = true;
  std::string problem;
  // Opening a FIFO for reading waits until a writer appears, so the load has to see that this is
  // not a plain file without waiting on it.
  EXPECT_TRUE(FinishesWithoutWaitingOn(sys, [&] {
    loaded = LoadPacketDriver(sys.string());
    problem = DriverServiceProblem();
  }));
  EXPECT_FALSE(loaded);
  // The load fails with the same detail that DriverFileProblem gives for a folder.
  EXPECT_EQ(problem, "The driver file " + sys.string() + " is not a plain file.");
  // The start-up worker fails and the user-interface thread shows why.
  EXPECT_EQ(DriverServiceProblem(), problem);
}

// Start codes run from 1 to 5 and stop codes from 1 to 4; code 0 gives empty text for both. Start
// code 4 ends with a space, so the detail appended after it reads as the next part of the
// sentence.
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
  // The variable is used even when the driver file does not exist.
  EXPECT_EQ(DriverBackendName("/nonexistent/Tramlet.sys"), "sim");
  unsetenv("TRAMLET_BACKEND");
  // Without the variable, a missing file yields an empty backend name.
  EXPECT_EQ(DriverBackendName("/nonexistent/Tramlet.sys"), "");
  EXPECT_EQ(DriverBackendName(std::string(TRAMLET_SOURCE_DIR) + "/Config/Tramlet.sys"), "pcap");
  EXPECT_EQ(DriverFileProblem(std::string(TRAMLET_SOURCE_DIR) + "/Config/Tramlet.sys"), "");
  // Each name listed in kDriverBackends has to build a backend, so the list and the factory cannot
  // drift apart.
  for (std::string_view backend : kDriverBackends) EXPECT_TRUE(platform::MakeBackend(backend)) << backend;
}

}  // namespace
}  // namespace tramlet
