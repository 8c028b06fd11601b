// tramlet-cli remote start TEXT | remote stop: the two remote requests to the
// user's running analyser, over its local socket "TramletClass-USER" in the
// temporary folder ($TMPDIR, else /tmp; where the analyser's Qt local server
// listens). A request is one line of UTF-8 text: "start TEXT" (request 2560:
// Start, then TEXT in a message box) or "stop" (request 2004: Stop and
// Display). Only the same user can connect: the socket is private to it.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace tramlet::cli {
namespace {

std::string InstanceSocketPath() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && tmp[0] ? tmp : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const passwd* pw = getpwuid(getuid());
  const std::string user = pw && pw->pw_name ? pw->pw_name : std::to_string(getuid());
  return dir + "/TramletClass-" + user;
}

// Writes all of `data`; false on a failed write.
bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

int Remote(const std::vector<std::string>& args) {
  std::string request;
  if (args.size() == 2 && args[0] == "start") {
    request = "start " + args[1];
  } else if (args.size() == 1 && args[0] == "stop") {
    request = "stop";
  } else {
    return UsageError("remote takes start TEXT, or stop");
  }
  // The request is one line: a line end inside TEXT would end it early.
  for (char& c : request)
    if (c == '\n' || c == '\r') c = ' ';
  request += '\n';

  const std::string path = InstanceSocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Fail(path + ": the socket name is too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(std::string("Cannot make a local socket: ") + std::strerror(errno));
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int connectErrno = errno;
  const bool sent = connected && WriteAll(fd, request);
  const int sendErrno = errno;
  ::close(fd);
  if (!connected)
    return Fail("No analyser of this user answers on " + path + ": " + std::strerror(connectErrno));
  if (!sent) return Fail("The request did not reach the analyser on " + path + ": " + std::strerror(sendErrno));
  return kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("remote", "remote start TEXT | remote stop", Remote);

}  // namespace tramlet::cli
