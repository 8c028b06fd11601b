// tramlet-cli list, stats and decode --format csv|json|ek: every form read
// back by Python's csv and json modules (tests/core/cli_formats_check.py)
// and compared field by field with the tsv output, on the real-traffic
// captures, a ".Net" file and a crafted capture whose texts need quoting and
// escaping; the option's errors; a full disk.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Ran {
  int status = -1;
  std::string out;
};

Ran Shell(const std::string& command) {
  Ran r;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) r.out.append(buf, n);
  r.status = WEXITSTATUS(pclose(p.release()));
  return r;
}

// tramlet-cli in the run directory, stderr joined to stdout.
Ran Cli(const std::string& args) {
  return Shell("cd '" + std::string(TRAMLET_RUN_DIR) + "' && TZ=UTC ./tramlet-cli " + args + " 2>&1");
}

const std::string kData = TRAMLET_TEST_DATA;
const std::string kPcap = "'" + kData + "/decode/real-traffic.pcap'";

TEST(CliFormats, EveryFormReadsBackAsTheTsvColumns) {
  if (access("/usr/bin/python3", X_OK) != 0)
    GTEST_SKIP() << "/usr/bin/python3 is missing: the checker needs it";
  const std::string files = "crafted '" + kData + "/decode/real-traffic.pcap' '" + kData +
                            "/decode/modern-traffic.pcap' '" + kData + "/decode/desktop-mix.pcap' '" + kData +
                            "/files/mixed.Net' '" + kData + "/files/mixed.pcapng'";
  Ran check = Shell("/usr/bin/python3 '" + std::string(TRAMLET_SOURCE_DIR) +
                    "/tests/core/cli_formats_check.py' '" + std::string(TRAMLET_RUN_DIR) + "/tramlet-cli' '" +
                    std::string(TRAMLET_RUN_DIR) + "' " + files + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "");
}

TEST(CliFormats, BadOptionsAreUsageErrors) {
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"list --format xml " + kPcap, "tramlet-cli: unknown output format xml (tsv, csv, json or ek)\n"},
      {"list --format= " + kPcap, "tramlet-cli: unknown output format  (tsv, csv, json or ek)\n"},
      {"stats " + kPcap + " hosts --format", "tramlet-cli: --format needs tsv, csv, json or ek\n"},
      {"list --format json --format=csv " + kPcap, "tramlet-cli: --format is given twice\n"},
      {"decode --index x " + kPcap + " 1", "tramlet-cli: --index goes with --format ek\n"},
      {"list --format json --index x " + kPcap, "tramlet-cli: --index goes with --format ek\n"},
      {"list --format ek --index '' " + kPcap, "tramlet-cli: --index needs an index name\n"},
  };
  for (const auto& c : cases) {
    Ran r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out.substr(0, r.out.find("usage:")), c.message) << c.args;
  }
}

TEST(CliFormats, OptionsMixWithTheFilterAndTheIndexNameIsQuoted) {
  // The option anywhere among the arguments, with -Y; the index name a JSON
  // string however it is spelt.
  Ran r = Cli("list " + kPcap + " --format=ek -Y 'frame.number == 3' --index 'caps\"\\x'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), R"({"index":{"_index":"caps\"\\x"}})");
  EXPECT_EQ(r.out.find("{\"number\":3,"), r.out.find('\n') + 1) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
}

TEST(CliFormats, AFullDiskIsAnError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const char* format : {"csv", "json", "ek"}) {
    Ran r = Shell("cd '" + std::string(TRAMLET_RUN_DIR) + "' && ./tramlet-cli list --format " + format + " " +
                  kPcap + " 2>&1 >/dev/full");
    EXPECT_EQ(r.status, 1) << format;
    EXPECT_EQ(r.out, "standard output: No space left on device\n") << format;
  }
}

}  // namespace
