/*
 * Finds a place for the per-user instance socket and sends one request line to the analyser
 * listening on it, refusing wherever another user could have a hand. FindInstanceSocket prefers
 * $XDG_RUNTIME_DIR and falls back to a tramlet-UID folder it makes or tightens;
 * PrivateFolderProblem checks both. SendToInstance checks the file with InspectSocketFile before
 * connecting and the listener with PeerIsThisUser after. It then writes the line and waits for the
 * acknowledgement, with SetTimeouts bounding each blocking step.
 */
#include "common/InstanceSocket.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/UniqueFd.h"

namespace tramlet {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

std::string UserName() {
  const passwd* pw = getpwuid(geteuid());
  // With no password entry for the effective user, the numeric uid names the socket instead, so
  // the name is never empty.
  return pw && pw->pw_name ? std::string(pw->pw_name) : std::to_string(geteuid());
}

std::string WithoutTrailingSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

void SetTimeouts(int fd, int timeoutMs) {
  timeval tv{};
  // Example: 3000 ms gives 3 s and 0 µs; 1500 ms gives 1 s and 500000 µs.
  tv.tv_sec = timeoutMs / 1000;
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  // Both bound connect() as well as the reads and writes of a local socket.
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; send then returns an error instead. A
    // zero count is taken as failure so the loop cannot spin.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

// The first line the other end sends (without its line end); false when none
// comes whole within the socket's receive time-out.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  // Reads one byte at a time so nothing past the line end is taken from the socket. A line of 256
  // or more bytes without a line end counts as no answer.
  while (line.size() < 256) {
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    // A zero count means the other end closed before the line end; a receive time-out arrives here
    // as a negative count.
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

}  // namespace

std::string PrivateFolderProblem(const std::string& dir) {
  struct stat st {};
  // lstat, not stat, so a symbolic link to a folder is reported as no folder and cannot redirect
  // the socket.
  if (::lstat(dir.c_str(), &st) != 0) return dir + ": " + ErrnoText(errno) + ".";
  if (!S_ISDIR(st.st_mode)) return dir + " is no folder.";
  if (st.st_uid != geteuid())
    return dir + " belongs to another user (uid " + std::to_string(st.st_uid) + ").";
  // 077 covers every group and other permission bit, so even read-only access for others is
  // refused.
  if ((st.st_mode & 077) != 0) return dir + " can be entered by other users.";
  return {};
}

InstanceSocketPlace FindInstanceSocket() {
  const std::string name = "TramletClass-" + UserName();
  InstanceSocketPlace place;
  // Only an absolute runtime path is used; an empty or relative value falls through to the
  // temporary folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    const std::string dir = WithoutTrailingSlashes(runtime);
    if (PrivateFolderProblem(dir).empty()) {
      place.path = dir + "/" + name;
      return place;
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = WithoutTrailingSlashes(tmp && tmp[0] == '/' ? tmp : "/tmp");
  const std::string dir = base + "/tramlet-" + std::to_string(geteuid());
  // EEXIST is no error here: whatever already has that name is examined below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    place.problem = "The private folder " + dir + " cannot be made: " + ErrnoText(errno) + ".";
    return place;
  }
  // A folder of this user's that the umask or an earlier run left open is
  // closed to others; one of another user's is refused.
  struct stat st {};
  // Only a folder of this user's is tightened. chmod's result is not looked at, because the
  // PrivateFolderProblem call that follows decides either way.
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 077) != 0)
    ::chmod(dir.c_str(), 0700);
  if (std::string problem = PrivateFolderProblem(dir); !problem.empty()) {
    place.problem = problem;
    return place;
  }
  place.path = dir + "/" + name;
  return place;
}

SocketFileState InspectSocketFile(const std::string& path, std::string& problem) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return SocketFileState::Missing;
  if (!S_ISSOCK(st.st_mode)) {
    problem = path + " is no socket.";
    return SocketFileState::Foreign;
  }
  if (st.st_uid != geteuid()) {
    problem = path + " belongs to another user (uid " + std::to_string(st.st_uid) + ").";
    return SocketFileState::Foreign;
  }
  return SocketFileState::OwnSocket;
}

bool PeerIsThisUser(int fd, std::string& problem) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
    problem = "The other end of the socket cannot be identified: " + ErrnoText(errno) + ".";
    return false;
  }
  if (peer.uid != geteuid()) {
    problem = "The program at the other end of the socket runs as another user (uid " +
              std::to_string(peer.uid) + ", process " + std::to_string(peer.pid) + ").";
    return false;
  }
  return true;
}

InstanceRequestResult SendToInstance(std::string_view request, const std::string& path, int timeoutMs) {
  InstanceRequestResult result;
  std::string problem;
  // Missing keeps the default NobodyListens reply; only a foreign file gives Untrusted.
  switch (InspectSocketFile(path, problem)) {
    case SocketFileState::Missing:
      result.message = "No analyser of this user runs (no socket " + path + ").";
      return result;
    case SocketFileState::Foreign:
      result.reply = InstanceReply::Untrusted;
      result.message = problem + " Nothing was sent.";
      return result;
    case SocketFileState::OwnSocket:
      break;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the name and its terminating zero, hence >=; the memcpy copies that zero
  // too.
  if (path.size() >= sizeof address.sun_path) {
    result.message = path + ": the socket's name is too long.";
    return result;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    result.message = "Cannot make a local socket: " + ErrnoText(errno) + ".";
    return result;
  }
  SetTimeouts(fd.get(), timeoutMs);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    // A connect that runs into the time-out is NoAnswer. Any other failure, such as nobody
    // listening on a leftover file, keeps NobodyListens.
    if (error == EAGAIN || error == EINPROGRESS || error == ETIMEDOUT) {
      result.reply = InstanceReply::NoAnswer;
      result.message = "The analyser on " + path + " did not take the connection in time.";
    } else {
      result.message = "No analyser of this user answers on " + path + ": " + ErrnoText(error) + ".";
    }
    return result;
  }
  // The socket file may have been replaced between the look and the connect:
  // what counts is who listens.
  if (!PeerIsThisUser(fd.get(), problem)) {
    result.reply = InstanceReply::Untrusted;
    result.message = problem + " Nothing was sent.";
    return result;
  }
  std::string line(request);
  // Line ends inside the request become blanks, so the analyser always receives exactly one line.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  std::string answer;
  if (!WriteAll(fd.get(), line) || !ReadLine(fd.get(), answer)) {
    result.reply = InstanceReply::NoAnswer;
    result.message = "The analyser on " + path + " did not answer the request.";
    return result;
  }
  // Any other complete line, even one that only begins with the acknowledgement, counts as a
  // refusal.
  if (answer != kInstanceAck) {
    result.reply = InstanceReply::NoAnswer;
    result.message = "The analyser on " + path + " did not take the request.";
    return result;
  }
  result.reply = InstanceReply::Answered;
  return result;
}

}  // namespace tramlet
