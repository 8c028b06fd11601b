// Capture rights: who may open the windows as root, and the capability test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/CaptureRights.h"
#include "app/Startup.h"

namespace tramlet {
namespace {

// Each case is run through RootRefusal, and an empty string from it means the program may run. The
// cases show that a SUDO_UID that is unset, empty, or the same as the real user does not count as
// a start on behalf of another user.
TEST(CaptureRights, RootOnBehalfOfAUserIsRefusedARootSessionRuns) {
  struct Case {
    const char* name;
    ProcessIdentity who;
    const char* refusedHow;  // nullptr: runs
  };
  const Case cases[] = {
      {"user", {1000, 1000, nullptr, nullptr}, nullptr},
      {"user whose shell kept SUDO_UID", {1000, 1000, "1000", nullptr}, nullptr},
      {"root login", {0, 0, nullptr, nullptr}, nullptr},
      {"sudo from root", {0, 0, "0", nullptr}, nullptr},
      {"empty SUDO_UID", {0, 0, "", nullptr}, nullptr},
      {"sudo", {0, 0, "1000", nullptr}, "through sudo"},
      {"pkexec", {0, 0, nullptr, "1000"}, "through pkexec"},
      {"set-user-ID root", {1000, 0, nullptr, nullptr}, "set-user-ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is passed in and repeated in the remedy text, so the expected lines below must name
    // the same path.
    const std::string refusal = RootRefusal(c.who, "/opt/run/tramlet");
    if (c.refusedHow == nullptr) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.refusedHow), std::string::npos) << refusal;
      // The two remedy commands are matched word for word, spacing and line breaks included, so
      // any change to that text must be made here as well.
      EXPECT_NE(refusal.find("chmod 0750 /opt/run/tramlet   (only you and your group may run it)\n"
                             "  sudo setcap cap_net_raw+ep /opt/run/tramlet\n"),
                std::string::npos)
          << refusal;
      EXPECT_NE(refusal.find("--demo"), std::string::npos) << refusal;
    }
  }
}

// Bit thirteen is the value 0x2000. "000001ffffffffff" has it set, while 0x1000 is bit twelve
// alone. Only the CapEff line counts, so a set CapPrm bit with a zero CapEff is false.
TEST(CaptureRights, CapNetRawIsBitThirteenOfTheEffectiveSet) {
  EXPECT_TRUE(StatusHasCapNetRaw("Name:\ttramlet\nCapInh:\t0\nCapEff:\t000001ffffffffff\n"));
  EXPECT_TRUE(StatusHasCapNetRaw("CapPrm:\t0000000000000000\nCapEff:\t0000000000002000\n"));
  EXPECT_FALSE(StatusHasCapNetRaw("CapPrm:\t0000000000002000\nCapEff:\t0000000000000000\n"));
  EXPECT_FALSE(StatusHasCapNetRaw("CapEff:\t0000000000001000\n"));  // bit 12 alone
  EXPECT_TRUE(StatusHasCapNetRaw("Name:\ttramlet\n"));  // nothing to read: nothing said
  // Hex that cannot be read is treated like a missing CapEff line and gives true.
  EXPECT_TRUE(StatusHasCapNetRaw("CapEff:\tzz\n"));
}

TEST(CaptureRights, AStartInAnotherUsersRunDirectorySaysOnceThatSettingsAreNotSaved) {
  // Handing the Config directory to another owner with chown needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a run directory to another user";
  namespace fs = std::filesystem;
  const fs::path run = fs::path(::testing::TempDir()) / ("tramlet-run-" + std::to_string(::getpid()));
  fs::create_directories(run / "Config");
  std::vector<std::pair<std::string, std::string>> said;
  const MessageSink sink = [&said](std::string_view text, std::string_view caption) {
    said.emplace_back(text, caption);
  };
  // No message is expected while Config belongs to the running user.
  CheckSettingsFolder(run, sink);
  EXPECT_TRUE(said.empty());  // the user's own

  // As after a start through su or doas: the directory is the user's (here
  // nobody's), the program runs as root.
  ASSERT_EQ(::chown((run / "Config").c_str(), 65534, 65534), 0) << std::strerror(errno);
  // After the chown, the same call must report exactly once.
  CheckSettingsFolder(run, sink);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].second, std::string(kCaptionWarning));
  EXPECT_NE(said[0].first.find("The settings are not saved: " + (run / "Config").string()), std::string::npos)
      << said[0].first;
  fs::remove_all(run);
}

}  // namespace
}  // namespace tramlet
