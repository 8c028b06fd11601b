// tramlet-cli remote start TEXT | remote stop: the two remote requests to the
// user's running analyser, over its single-instance socket
// "TramletClass-USER" in the user's private folder (common/InstanceSocket.h).
// A request is one line of UTF-8 text: "start TEXT" (request 2560: Start,
// then TEXT in a message box) or "stop" (request 2004: Stop and Display).
// Success is reported only when an analyser running as this user answered
// that it took the request; a socket or a listener of another user gets
// nothing and is reported.
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "common/InstanceSocket.h"

namespace tramlet::cli {
namespace {

int Remote(const std::vector<std::string>& args) {
  std::string request;
  if (args.size() == 2 && args[0] == "start") {
    request = "start " + args[1];
  } else if (args.size() == 1 && args[0] == "stop") {
    request = "stop";
  } else {
    return UsageError("remote takes start TEXT, or stop");
  }
  const InstanceSocketPlace place = FindInstanceSocket();
  if (place.path.empty()) return Fail("No analyser can be reached: " + place.problem);
  // The request is one line: a line end inside TEXT becomes a blank.
  const InstanceRequestResult result = SendToInstance(request, place.path);
  if (result.reply != InstanceReply::Answered) return Fail(result.message);
  return kExitOk;
}

}  // namespace

TRAMLET_CLI_COMMAND("remote", "remote start TEXT | remote stop", Remote);

}  // namespace tramlet::cli
