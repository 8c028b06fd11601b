// One analyser per user: a second start hands over to the first, and the
// remote capture requests arrive as the first one's signals, after the
// socket's handler has answered. The socket lives in a private folder; a
// socket, a folder or a program of another user is refused, and so is a
// connection from another user; an idle connection is closed. The real
// tramlet-cli reports success only when the analyser took the request.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "AppTestSupport.h"
#include "app/SingleInstance.h"
#include "common/InstanceSocket.h"

namespace tramlet {
namespace {

using apptest::WaitUntil;

constexpr uid_t kOtherUid = 65534;  // nobody

// A request sent from another thread (the analyser answers from this
// thread's event loop, which runs while the answer is awaited).
InstanceRequestResult SendWhileRunningEvents(const std::string& request, const std::string& path) {
  auto answer = std::async(std::launch::async, [=] { return SendToInstance(request, path); });
  WaitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
  return answer.get();
}

// An environment variable set for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  const char* name_;
  QByteArray old_;
  bool had_;
};

// Binds a local socket at `path` (as this process's user); its descriptor.
int BindSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  std::string Path(const char* name = "TramletClass-test") const { return (dir.path() + "/" + name).toStdString(); }
  QString QPath(const char* name = "TramletClass-test") const { return QString::fromStdString(Path(name)); }

  QTemporaryDir dir;  // 0700, this user's
};

TEST_F(SingleInstanceTest, SecondStartHandsOverAndRequestsArriveAfterTheAnswer) {
  SingleInstance first(QPath());
  ASSERT_TRUE(first.Listen());
  EXPECT_TRUE(first.Problem().isEmpty()) << first.Problem().toStdString();
  QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
  QSignalSpy started(&first, &SingleInstance::StartRequested);
  QSignalSpy stopped(&first, &SingleInstance::StopRequested);

  // The second start's request is answered by the first one's event loop.
  auto second = std::async(std::launch::async, [&] {
    SingleInstance s(QPath());
    return s.Listen();
  });
  ASSERT_TRUE(WaitUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_FALSE(second.get());
  EXPECT_TRUE(WaitUntil([&] { return raised.size() == 1; }));

  const InstanceRequestResult start = SendWhileRunningEvents("start <b>from</b> the test", Path());
  EXPECT_EQ(start.reply, InstanceReply::Answered) << start.message;
  ASSERT_TRUE(WaitUntil([&] { return started.size() == 1; }));
  EXPECT_EQ(started.front().front().toString(), QStringLiteral("<b>from</b> the test"));
  EXPECT_EQ(SendWhileRunningEvents("stop", Path()).reply, InstanceReply::Answered);
  EXPECT_TRUE(WaitUntil([&] { return stopped.size() == 1; }));
  // Unknown requests are answered as not taken, and do nothing.
  EXPECT_EQ(SendWhileRunningEvents("format disk", Path()).reply, InstanceReply::NoAnswer);
  QTest::qWait(100);
  EXPECT_EQ(raised.size() + started.size() + stopped.size(), 3);
}

TEST_F(SingleInstanceTest, ASignalComesOnlyAfterTheHandlerHasReturned) {
  SingleInstance first(QPath());
  ASSERT_TRUE(first.Listen());
  // A receiver that runs a nested event loop (as a modal box does) while the
  // client goes away: the socket's handler must be over by then.
  bool inside = false, ran = false;
  QObject::connect(&first, &SingleInstance::StartRequested, [&](const QString&) {
    inside = true;
    QTest::qWait(300);  // the client disconnects meanwhile; its socket is deleted
    inside = false;
    ran = true;
  });
  EXPECT_EQ(SendWhileRunningEvents("start x", Path()).reply, InstanceReply::Answered);
  ASSERT_TRUE(WaitUntil([&] { return ran; }));
  EXPECT_FALSE(inside);
  // Still serving.
  EXPECT_EQ(SendWhileRunningEvents("stop", Path()).reply, InstanceReply::Answered);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedRunOrAFileInItsPlaceIsReplaced) {
  {
    SingleInstance crashed(QPath());
    ASSERT_TRUE(crashed.Listen());
  }
  // A socket file nobody listens on.
  const int stale = BindSocket(Path("stale"));
  ASSERT_GE(stale, 0);
  ::close(stale);
  EXPECT_EQ(SendToInstance("raise", Path("stale")).reply, InstanceReply::NobodyListens);
  SingleInstance next(QPath("stale"));
  EXPECT_TRUE(next.Listen());
  EXPECT_EQ(SendWhileRunningEvents("raise", Path("stale")).reply, InstanceReply::Answered);

  // A plain file in the socket's place is no socket: nothing is sent to it.
  QFile plain(QPath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const InstanceRequestResult r = SendToInstance("raise", Path("plain"));
  EXPECT_EQ(r.reply, InstanceReply::Untrusted);
  EXPECT_NE(r.message.find("is no socket"), std::string::npos) << r.message;
  SingleInstance over(QPath("plain"));
  EXPECT_TRUE(over.Listen());
  EXPECT_TRUE(over.Problem().contains(QStringLiteral("replaced"))) << over.Problem().toStdString();
  EXPECT_EQ(SendWhileRunningEvents("raise", Path("plain")).reply, InstanceReply::Answered);

  EXPECT_EQ(SendToInstance("raise", Path("none")).reply, InstanceReply::NobodyListens);
}

TEST_F(SingleInstanceTest, AnIdleConnectionIsClosed) {
  SingleInstance first(QPath());
  ASSERT_TRUE(first.Listen());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, Path().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(fd, "sta", 3, MSG_NOSIGNAL), 3);  // half a request, then nothing
  char c = 0;
  bool closed = false;
  EXPECT_TRUE(WaitUntil([&] {
    closed = ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    return closed;
  }, kInstanceIdleMs + 4000));
  ::close(fd);
}

TEST_F(SingleInstanceTest, ThePlaceIsAPrivateFolderOfThisUser) {
  // $XDG_RUNTIME_DIR, when private.
  {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    const InstanceSocketPlace place = FindInstanceSocket();
    EXPECT_EQ(QString::fromStdString(place.path).section('/', 0, -2), dir.path());
    EXPECT_TRUE(QString::fromStdString(place.path).section('/', -1).startsWith("TramletClass-"));
  }
  // One that others can enter is not used: the private folder in $TMPDIR is.
  const QString open = dir.path() + "/open";
  ASSERT_TRUE(QDir().mkdir(open));
  ::chmod(open.toLocal8Bit().constData(), 0777);
  const QString tmp = dir.path() + "/tmp";
  ASSERT_TRUE(QDir().mkdir(tmp));
  const ScopedEnv runtime("XDG_RUNTIME_DIR", open.toLocal8Bit());
  const ScopedEnv tmpdir("TMPDIR", tmp.toLocal8Bit());
  const std::string priv = tmp.toStdString() + "/tramlet-" + std::to_string(geteuid());
  InstanceSocketPlace place = FindInstanceSocket();
  ASSERT_EQ(place.path.rfind(priv + "/", 0), 0u) << place.path;
  struct stat st {};
  ASSERT_EQ(::lstat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Left open by an earlier run: closed again.
  ::chmod(priv.c_str(), 0755);
  place = FindInstanceSocket();
  ASSERT_EQ(::lstat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(place.problem.empty());

  // A link in the private folder's place is refused.
  QDir(QString::fromStdString(priv)).removeRecursively();
  ASSERT_EQ(::symlink(open.toLocal8Bit().constData(), priv.c_str()), 0);
  place = FindInstanceSocket();
  EXPECT_TRUE(place.path.empty());
  EXPECT_NE(place.problem.find("no folder"), std::string::npos) << place.problem;
  SingleInstance none(QString::fromStdString(place.path));
  EXPECT_TRUE(none.Listen());  // the program runs, without a socket
  EXPECT_FALSE(SendInstanceRequest(QStringLiteral("raise"), QString::fromStdString(place.path)));
}

// ---- another user (needs root to be one) ----------------------------------

class OtherUserTest : public SingleInstanceTest {
 protected:
  void SetUp() override {
    SingleInstanceTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  }
};

TEST_F(OtherUserTest, AnotherUsersFolderOrSocketIsRefused) {
  // The private folder made first by another user.
  const QString tmp = dir.path() + "/tmp";
  ASSERT_TRUE(QDir().mkdir(tmp));
  ::chmod(tmp.toLocal8Bit().constData(), 0777);
  const std::string priv = tmp.toStdString() + "/tramlet-" + std::to_string(geteuid());
  ASSERT_EQ(::mkdir(priv.c_str(), 0700), 0);
  ASSERT_EQ(::chown(priv.c_str(), kOtherUid, kOtherUid), 0);
  {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    const ScopedEnv tmpdir("TMPDIR", tmp.toLocal8Bit());
    const InstanceSocketPlace place = FindInstanceSocket();
    EXPECT_TRUE(place.path.empty());
    EXPECT_NE(place.problem.find("belongs to another user"), std::string::npos) << place.problem;
  }

  // Another user's socket in the socket's place: nothing is sent to it, and a
  // start replaces it instead of handing over to it.
  const int fd = BindSocket(Path());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::chown(Path().c_str(), kOtherUid, kOtherUid), 0);
  const InstanceRequestResult r = SendToInstance("start secret", Path());
  EXPECT_EQ(r.reply, InstanceReply::Untrusted);
  EXPECT_NE(r.message.find("belongs to another user"), std::string::npos) << r.message;
  SingleInstance mine(QPath());
  EXPECT_TRUE(mine.Listen());
  EXPECT_TRUE(mine.Problem().contains(QStringLiteral("another user"))) << mine.Problem().toStdString();
  EXPECT_EQ(SendWhileRunningEvents("raise", Path()).reply, InstanceReply::Answered);
  ::close(fd);
}

TEST_F(OtherUserTest, AListenerOfAnotherUserGetsNothing) {
  // The socket file is this user's (bound before the change of user), but the
  // program that listens on it runs as another user.
  const std::string path = Path();  // the child makes no allocation
  int ready[2], got[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(got), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = BindSocket(path);
    if (fd < 0 || ::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 ||
        ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0 || ::listen(fd, 4) != 0)
      ::_exit(2);
    ::write(ready[1], "r", 1);
    const int peer = ::accept(fd, nullptr, nullptr);
    char buffer[64];
    const ssize_t n = peer >= 0 ? ::recv(peer, buffer, sizeof buffer, 0) : -1;
    ::write(got[1], n > 0 ? "y" : "n", 1);
    if (peer >= 0) ::send(peer, "ok\n", 3, MSG_NOSIGNAL);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const InstanceRequestResult r = SendToInstance("start secret", path);
  EXPECT_EQ(r.reply, InstanceReply::Untrusted);
  EXPECT_NE(r.message.find("runs as another user"), std::string::npos) << r.message;
  ASSERT_EQ(::read(got[0], &c, 1), 1);
  EXPECT_EQ(c, 'n') << "the request reached the other user's program";
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int p : {ready[0], ready[1], got[0], got[1]}) ::close(p);
}

TEST_F(OtherUserTest, AConnectionFromAnotherUserIsClosedUnread) {
  SingleInstance first(QPath());
  ASSERT_TRUE(first.Listen());
  QSignalSpy started(&first, &SingleInstance::StartRequested);
  // Opened to everyone for the test: only the peer check stands in the way.
  ::chmod(dir.path().toLocal8Bit().constData(), 0755);
  const std::string path = Path();  // the child makes no allocation
  ::chmod(path.c_str(), 0777);
  int got[2];
  ASSERT_EQ(::pipe(got), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 || ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
      ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    char answer = 'c';  // connection refused
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      ::send(fd, "start secret\n", 13, MSG_NOSIGNAL);
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char c = 0;
      answer = ::recv(fd, &c, 1, 0) > 0 ? c : 'x';  // 'x': closed without an answer
    }
    ::write(got[1], &answer, 1);
    ::_exit(0);
  }
  char answer = 0;
  auto reader = std::async(std::launch::async, [&] { return ::read(got[0], &answer, 1); });
  ASSERT_TRUE(WaitUntil([&] { return reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
  EXPECT_EQ(reader.get(), 1);
  EXPECT_EQ(answer, 'x');
  QTest::qWait(100);
  EXPECT_EQ(started.size(), 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(got[0]);
  ::close(got[1]);
}

// ---- tramlet-cli remote ---------------------------------------------------

class CliRemoteTest : public SingleInstanceTest {
 protected:
  // Runs tramlet-cli with this test's folder as $XDG_RUNTIME_DIR, serving
  // events meanwhile; its exit status, standard error in `err`.
  int Cli(const QStringList& args, QString& err) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(TRAMLET_RUN_DIR "/tramlet-cli"), args);
    if (!cli.waitForStarted(5000)) return -1;
    WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 15000);
    err = QString::fromUtf8(cli.readAllStandardError());
    return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
  }
};

TEST_F(CliRemoteTest, SuccessOnlyWhenTheAnalyserTookTheRequest) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
  QString err;
  EXPECT_EQ(Cli({"remote", "stop"}, err), 1);
  EXPECT_TRUE(err.contains(QStringLiteral("No analyser"))) << err.toStdString();

  SingleInstance first(InstanceSocketName());
  ASSERT_TRUE(first.Listen());
  QSignalSpy started(&first, &SingleInstance::StartRequested);
  EXPECT_EQ(Cli({"remote", "start", "line one\nline two"}, err), 0) << err.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return started.size() == 1; }));
  EXPECT_EQ(started.front().front().toString(), QStringLiteral("line one line two"));
  EXPECT_EQ(Cli({"remote", "pause"}, err), 2);
}

TEST_F(CliRemoteTest, AnotherUsersSocketIsRefusedWithAMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's socket";
  const ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
  const std::string path = InstanceSocketName().toStdString();
  const int fd = BindSocket(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::chown(path.c_str(), kOtherUid, kOtherUid), 0);
  QString err;
  EXPECT_EQ(Cli({"remote", "start", "secret"}, err), 1);
  EXPECT_TRUE(err.contains(QStringLiteral("belongs to another user"))) << err.toStdString();
  ::close(fd);
}

}  // namespace
}  // namespace tramlet
