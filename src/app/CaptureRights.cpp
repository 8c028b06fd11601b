/*
 * Builds the texts about capture rights: a refusal when the windows would run as root on behalf of
 * another user, notes printed at start-up when the capability cap_net_raw is missing, and a note
 * appended to an installed program's adapter-open failure. CurrentIdentity gathers the user IDs
 * and the SUDO_UID and PKEXEC_UID variables. RootRefusal decides from that identity alone, so it
 * can be fed a made-up one. Every text that tells how to grant the capability shares the chmod and
 * setcap lines from SetcapLine.
 */
#include "app/CaptureRights.h"

#include <unistd.h>

#include <cstdlib>

#include "capture/CaptureControl.h"

namespace tramlet {
namespace {

// Whoever may run a file with the capability may read every frame on the
// machine's adapters: the file is made the user's to run first.
std::string SetcapLine(const std::string& program) {
  return "  chmod 0750 " + program +
         "   (only you and your group may run it)\n"
         "  sudo setcap cap_net_raw+ep " +
         program + "\n";
}

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

ProcessIdentity CurrentIdentity() {
  return {getuid(), geteuid(), std::getenv("SUDO_UID"), std::getenv("PKEXEC_UID")};
}

std::string RootRefusal(const ProcessIdentity& who, const std::string& program) {
  // Only an effective root is examined; any other effective user gets an empty string, which means
  // no refusal.
  if (who.euid != 0) return {};
  std::string how;
  // The checks run in order. A non-root real user with effective root is a set-user-ID start
  // whatever the variables hold: uid 1000 and euid 0 give "as a set-user-ID root program". A
  // SUDO_UID or PKEXEC_UID of "0" means root itself used sudo or pkexec, and falls through to the
  // root session.
  if (who.uid != 0) {
    how = "as a set-user-ID root program";
  } else if (IsSet(who.sudoUid) && std::string(who.sudoUid) != "0") {
    how = "through sudo";
  } else if (IsSet(who.pkexecUid) && std::string(who.pkexecUid) != "0") {
    how = "through pkexec";
  } else {
    return {};  // root by itself: a root session
  }
  return "tramlet does not open its windows as root when it is started " + how +
         ".\nTo capture on real adapters as yourself, grant the program the capability "
         "cap_net_raw once (again after each build):\n" +
         SetcapLine(program) +
         "and start it without sudo. tramlet --demo captures on the simulated adapters "
         "without any rights.\n";
}

std::string MissingRightsNote(const std::string& program) {
  return "tramlet: this process lacks the capability cap_net_raw, so Start cannot open a real "
         "adapter (the message box says the adapter could not be read). Grant it with\n" +
         SetcapLine(program) + "or start tramlet --demo for the simulated adapters.\n";
}

std::string InstalledRightsNote(const CaptureGroupMembership& membership) {
  return CaptureGroupNote(membership) +
         "Capture files open without it, and tramlet --demo captures on the simulated adapters.\n";
}

std::string WithRightsNote(std::string_view text, bool installed, bool hasCapNetRaw,
                           const CaptureGroupMembership& membership) {
  std::string out(text);
  // The note is added only when the text equals kAdapterOpenFailedMessage exactly; a text with
  // anything more is returned unchanged.
  if (installed && !hasCapNetRaw && text == kAdapterOpenFailedMessage)
    out += "\n" + InstalledRightsNote(membership);
  return out;
}

}  // namespace tramlet
