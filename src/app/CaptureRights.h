// Capture rights of the analyser. Its windows never run as root on behalf of
// a user: a start through sudo or pkexec, or of a set-user-ID copy, is
// refused with a text that says how the rights are granted instead (the
// capability cap_net_raw on the program file). A session that is root by
// itself (a root login, a CI runner) runs as it is.
//
// Installed, the capability comes with the group tramlet (CaptureGroup.h):
// the note at start-up and the box of a Start that could not open an
// adapter name the group and how to join it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/CaptureGroup.h"
#include "common/ThisProcess.h"  // HasCapNetRaw, OwnProgramPath

namespace tramlet {

struct ProcessIdentity {
  uid_t uid = 0;                    // real user
  uid_t euid = 0;                   // effective user
  const char* sudoUid = nullptr;    // SUDO_UID, when set
  const char* pkexecUid = nullptr;  // PKEXEC_UID, when set
};

// This process: getuid(), geteuid() and the two variables.
ProcessIdentity CurrentIdentity();

// The refusal's text when the windows would run as root for another user,
// else empty. `program` is the path named in the setcap line.
std::string RootRefusal(const ProcessIdentity& who, const std::string& program);

// The start-up's note on standard error for a run on real adapters without
// the capability: Start will find no adapter it may open; how to grant it.
std::string MissingRightsNote(const std::string& program);

// The same for an installed program: the group's note, and that files and
// --demo need no rights.
std::string InstalledRightsNote(const CaptureGroupMembership& membership);

// A message of the capture for its box. Installed and without the
// capability, the adapter-open failure gets the group's note below it;
// every other message, and every message of a build tree, stays as it is.
std::string WithRightsNote(std::string_view text, bool installed, bool hasCapNetRaw,
                           const CaptureGroupMembership& membership);

}  // namespace tramlet
