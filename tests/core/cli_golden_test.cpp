// Golden tests of tramlet-cli list / stats / convert: each case of
// tests/data/files/golden/CASES runs in the build's run directory under
// TZ=UTC and must print exactly NAME.out and NAME.err and exit with the
// status given. tests/data/files/regen-golden rewrites the expected files.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "files/NetFile.h"
#include "frame_builders.h"

namespace tramlet {
namespace {

namespace fs = std::filesystem;

const std::string kData = TRAMLET_TEST_DATA "/files";

struct GoldenCase {
  std::string name;
  int status = 0;
  std::vector<std::string> args;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

std::vector<GoldenCase> LoadCases() {
  std::vector<GoldenCase> cases;
  std::ifstream in(kData + "/golden/CASES");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    GoldenCase c;
    words >> c.name >> c.status;
    for (std::string w; words >> w;) {
      if (auto at = w.find("{DATA}"); at != std::string::npos) w.replace(at, 6, kData);
      c.args.push_back(w);
    }
    cases.push_back(c);
  }
  return cases;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Unrooted(std::string text) {
  for (std::size_t at; (at = text.find(kData)) != std::string::npos;) text.replace(at, kData.size(), "{DATA}");
  return text;
}

struct CliRun {
  int status;
  std::string out, err;
};

// Runs tramlet-cli in the run directory with the arguments (each quoted);
// standard output goes to `stdoutTo` when given.
CliRun RunCli(const std::vector<std::string>& args, const std::string& name,
              const std::string& stdoutTo = {}) {
  // Named by process too: ctest runs the tests in parallel processes.
  const std::string stem = name + "." + std::to_string(getpid());
  fs::path out = fs::path(::testing::TempDir()) / (stem + ".out");
  fs::path err = fs::path(::testing::TempDir()) / (stem + ".err");
  std::string cmd = "cd '" TRAMLET_RUN_DIR "' && TZ=UTC ./tramlet-cli";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " >'" + (stdoutTo.empty() ? out.string() : stdoutTo) + "' 2>'" + err.string() + "'";
  int raw = std::system(cmd.c_str());
  CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
  fs::remove(out);
  fs::remove(err);
  return r;
}

class CliGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(CliGolden, PrintsTheGoldenOutput) {
  const GoldenCase& c = GetParam();
  CliRun r = RunCli(c.args, c.name);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(Unrooted(r.out), ReadAll(kData + "/golden/" + c.name + ".out"));
  std::string err = Unrooted(r.err);
  if (c.status == 2) err = err.substr(0, err.find('\n') + 1);  // the usage text's first line
  EXPECT_EQ(err, ReadAll(kData + "/golden/" + c.name + ".err"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CliGolden, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(CliFiles, ConvertRoundTripsListTheSameRows) {
  const fs::path dir = fs::path(::testing::TempDir()) / "cli_convert";
  fs::create_directories(dir);
  const std::string net = (dir / "a.Net").string(), ng = (dir / "b.pcapng").string(),
                    pcap = (dir / "c.pcap").string(), net2 = (dir / "d.Net").string();
  ASSERT_EQ(RunCli({"convert", kData + "/mixed.pcap", net}, "c1").status, 0);
  ASSERT_EQ(RunCli({"convert", net, ng}, "c2").status, 0);
  ASSERT_EQ(RunCli({"convert", ng, pcap}, "c3").status, 0);
  ASSERT_EQ(RunCli({"convert", pcap, net2}, "c4").status, 0);
  const std::string want = ReadAll(kData + "/golden/list-pcap.out");
  for (const std::string& f : {net, ng, pcap, net2}) EXPECT_EQ(RunCli({"list", f}, "l").out, want) << f;
  // The capture file's title names the file it was saved as.
  std::string header = ReadAll(net2).substr(2, 256);
  EXPECT_EQ(header.substr(0, header.find('\0')), "c.pcap, File Name = " + net2);
  fs::remove_all(dir);
}

TEST(CliFiles, ConvertRefusesToOverwriteItsInputAndReportsCorruptInput) {
  const fs::path dir = fs::path(::testing::TempDir()) / "cli_convert_bad";
  fs::create_directories(dir);
  const std::string in = (dir / "in.pcap").string();
  fs::copy_file(kData + "/mixed.pcap", in, fs::copy_options::overwrite_existing);
  CliRun same = RunCli({"convert", in, in}, "same");
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(ReadAll(in), ReadAll(kData + "/mixed.pcap"));
  // A damaged pcap: the frames before the damage are converted, status 1.
  const std::string out = (dir / "out.pcapng").string();
  CliRun damaged = RunCli({"convert", kData + "/truncated.pcap", out}, "damaged");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("truncated"), std::string::npos) << damaged.err;
  EXPECT_EQ(RunCli({"list", out}, "l").out, ReadAll(kData + "/golden/list-truncated-pcap.out"));
  fs::remove_all(dir);
}

TEST(CliFiles, MissingProtocolFolderIsAnError) {
  const fs::path dir = fs::path(::testing::TempDir()) / "cli_empty_run_dir";
  fs::create_directories(dir);
  std::string cmd = "cd '" TRAMLET_RUN_DIR "' && ./tramlet-cli -C '" + dir.string() + "' list '" + kData +
                    "/mixed.pcap' >/dev/null 2>'" + (dir / "err").string() + "'";
  int raw = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_NE(ReadAll(dir / "err").find("\"Protocol\" was not found"), std::string::npos);
  fs::remove_all(dir);
}


// Frame and file bytes reach the terminal only as escaped UTF-8: an HTTP
// request line with terminal escapes, a TAB and a backslash, and a receive
// time with bytes that are no CP950 character next to one that is.
class CliTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("cli_texts." + std::to_string(getpid()));
    fs::create_directories(dir_);
    file_ = (dir_ / "texts.Net").string();
    const test::Bytes http =
        test::TcpFrame({}, test::Text("GET /\x1B[31mred\x1B]0;t\x07\tx\\y\x7F HTTP/1.0\r\nHost: a\r\n\r\n"));
    NetFileWriter w;
    std::string error;
    ASSERT_TRUE(w.Create(file_, 2, "texts", error)) << error;
    ASSERT_TRUE(w.Write(http, "2024/01/02 03:04:05.678"));
    // "中" (A4 A4), then a lead byte before 0x80, and 0x80.
    ASSERT_TRUE(w.Write(http, "2024/01/02 03:04:05.\xA4\xA4\x81\x80"));
    ASSERT_TRUE(w.Close(error)) << error;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string file_;
};

// Every byte is printable or a TAB or line end, and the whole is UTF-8.
void ExpectSafeUtf8(const std::string& out) {
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    ASSERT_TRUE(b >= 0x20 ? b != 0x7F : (b == '\t' || b == '\n')) << "byte " << int(b) << " at " << i;
    const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    ASSERT_NE(len, 0u) << "not UTF-8 at " << i;
    for (std::size_t k = 1; k < len; ++k)
      ASSERT_TRUE(i + k < out.size() && (static_cast<unsigned char>(out[i + k]) & 0xC0) == 0x80) << i;
    i += len;
  }
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t p; (p = text.find(at, from)) != std::string::npos; from = p + 1)
    parts.push_back(text.substr(from, p - from));
  parts.push_back(text.substr(from));
  return parts;
}

const std::string kEscapedRequest = "GET /\\x1B[31mred\\x1B]0;t\\x07\\tx\\\\y\\x7F HTTP/1.0\\r";
const std::string kShownTime = "2024/01/02 03:04:05.中\xEF\xBF\xBD\xEF\xBF\xBD";

TEST_F(CliTexts, ListPrintsEightColumnsOfEscapedUtf8) {
  CliRun r = RunCli({"list", file_}, "texts");
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectSafeUtf8(r.out);
  std::vector<std::string> lines = Split(r.out, '\n');
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "");
  for (int k = 0; k < 2; ++k) {
    std::vector<std::string> columns = Split(lines[std::size_t(k)], '\t');
    ASSERT_EQ(columns.size(), 8u) << lines[std::size_t(k)];
    EXPECT_EQ(columns[4], "HTTP: Source port = 1050 , " + kEscapedRequest);
    EXPECT_EQ(columns[7], k == 0 ? "2024/01/02 03:04:05.678" : kShownTime);
  }
}

TEST_F(CliTexts, DecodePrintsEscapedUtf8) {
  CliRun r = RunCli({"decode", file_, "2"}, "texts");
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectSafeUtf8(r.out);
  EXPECT_NE(r.out.find("  DLC:  Frame 2 arrived at 03:04:05.中\xEF\xBF\xBD\xEF\xBF\xBD; frame size"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  HTTP: Line 1 = " + kEscapedRequest + "\n"), std::string::npos) << r.out;
}

// A full disk is an error: the command reports it and exits 1 instead of
// ending as if every row had been printed.
TEST(CliOutput, WriteErrorOnStandardOutputIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  const std::vector<std::vector<std::string>> commands = {
      {"list", kData + "/mixed.pcap"},         {"list", kData + "/mixed.Net"},
      {"stats", kData + "/mixed.pcap", "hosts"}, {"stats", kData + "/mixed.Net", "protocols"},
      {"decode", kData + "/mixed.Net", "1"},   {"select", kData + "/mixed.Net", "1", "4"},
  };
  for (const auto& args : commands) {
    CliRun r = RunCli(args, "full", "/dev/full");
    EXPECT_EQ(r.status, 1) << args[0] << " " << args.back();
    EXPECT_EQ(r.err, "standard output: No space left on device\n") << args[0] << " " << args.back();
  }
}

// The remote requests reach the user's analyser as lines on its local socket
// in the user's runtime folder; here the test listens there itself and
// answers "ok" as the analyser does. Success is reported only then.
TEST(CliRemote, SendsStartAndStopAsLinesOnTheInstanceSocket) {
  char dirTemplate[] = "/tmp/tramlet-remote.XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);  // mode 0700: private
  const std::string dir = dirTemplate;
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = oldRuntime ? oldRuntime : "";
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  const passwd* pw = getpwuid(geteuid());
  const std::string path = dir + "/TramletClass-" + (pw ? pw->pw_name : std::to_string(geteuid()));

  // Nobody listens yet: an error, status 1.
  CliRun none = RunCli({"remote", "stop"}, "remote");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("No analyser of this user"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find(path), std::string::npos) << none.err;

  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  // The first request is answered "ok", the second not at all. A request
  // that never comes (the program failed to start) ends the wait in 20 s
  // instead of hanging the test.
  std::vector<std::string> lines;
  std::thread analyser([&] {
    for (int k = 0; k < 2; ++k) {
      pollfd waiting{server, POLLIN, 0};
      if (poll(&waiting, 1, 20000) != 1) return;
      const int peer = accept(server, nullptr, nullptr);
      if (peer < 0) return;
      std::string line;
      char c = 0;
      while (read(peer, &c, 1) == 1 && c != '\n') line += c;
      lines.push_back(line);
      if (k == 0) (void)!write(peer, "ok\n", 3);
      close(peer);
    }
  });
  EXPECT_EQ(RunCli({"remote", "start", "封包 1\nmore"}, "remote").status, 0);
  const CliRun unanswered = RunCli({"remote", "stop"}, "remote");
  EXPECT_EQ(unanswered.status, 1);
  EXPECT_NE(unanswered.err.find("did not answer"), std::string::npos) << unanswered.err;
  EXPECT_EQ(RunCli({"remote", "pause"}, "remote").status, 2);
  analyser.join();
  close(server);
  EXPECT_EQ(lines, (std::vector<std::string>{"start 封包 1 more", "stop"}));
  if (oldRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tramlet

// The word-at-a-time test of plain text must agree with the byte rule at every
// position of a word and at every length, including the bytes either side of
// each boundary (0x1F/0x20, 0x7E/0x7F, the backslash, 0xFF carrying).
TEST(CliOutput, PlainTextTestAgreesWithTheByteRule) {
  const unsigned char probes[] = {0x00, 0x1F, 0x20, 0x41, 0x5B, 0x5C, 0x5D, 0x7E, 0x7F, 0x80, 0xC2, 0xFF};
  for (std::size_t length = 1; length <= 19; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (unsigned char probe : probes) {
        std::string text(length, 'a');
        text[at] = char(probe);
        const bool plain = probe >= 0x20 && probe <= 0x7E && probe != '\\';
        EXPECT_EQ(tramlet::cli::IsPlainCliText(text), plain)
            << "length " << length << " byte " << int(probe) << " at " << at;
      }
    }
  }
}
