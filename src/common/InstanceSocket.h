// The single-instance socket of a user's analyser, without Qt: where it lives,
// who may be trusted on it, and the client side of a request (a second start
// of the program, `tramlet-cli remote`).
//
// The socket "TramletClass-USER" lives in $XDG_RUNTIME_DIR when that is a
// folder of this user's that nobody else can enter; else in the private folder
// "tramlet-UID" of the temporary folder ($TMPDIR, else /tmp), made with mode
// 0700 when missing and refused when it is not this user's. So another local
// user can neither take the socket's place first nor listen on it.
//
// A request is one line of UTF-8 text ("raise", "start TEXT", "stop"); the
// analyser answers a request it takes with the line "ok" before it acts on it,
// and closes a connection that stays idle for kInstanceIdleMs.
#pragma once

#include <string>
#include <string_view>

namespace tramlet {

inline constexpr std::string_view kInstanceAck = "ok";
inline constexpr int kInstanceIdleMs = 3000;

struct InstanceSocketPlace {
  std::string path;     // empty when no trustworthy place was found
  std::string problem;  // why not (a sentence), else empty
};

// This user's socket place (the private folder is made when missing).
InstanceSocketPlace FindInstanceSocket();

// "" when `dir` is a folder (not a link) owned by this user that group and
// others cannot enter; else why it is not.
std::string PrivateFolderProblem(const std::string& dir);

enum class SocketFileState { Missing, OwnSocket, Foreign };
// What lies at `path`: nothing, a socket of this user's, or anything else
// (with the reason in `problem`).
SocketFileState InspectSocketFile(const std::string& path, std::string& problem);

// True when the process at the other end of the connected local socket `fd`
// runs as this user (its credentials as the kernel took them at connect or
// listen time); else false with the reason in `problem`.
bool PeerIsThisUser(int fd, std::string& problem);

enum class InstanceReply {
  Answered,       // the analyser took the request ("ok")
  NobodyListens,  // no socket, or nobody listens on it (a crashed run's file)
  Untrusted,      // the socket or the program on it is not this user's: nothing sent
  NoAnswer,       // connected, but no "ok" within the time allowed
};

struct InstanceRequestResult {
  InstanceReply reply = InstanceReply::NobodyListens;
  std::string message;  // what happened, for anything but Answered
};

// Sends `request` (one line; line ends inside it become blanks) to the
// analyser listening at `path` and waits at most `timeoutMs` for its answer.
InstanceRequestResult SendToInstance(std::string_view request, const std::string& path,
                                     int timeoutMs = kInstanceIdleMs);

}  // namespace tramlet
