/*
 * Finds out whether this process's user belongs to the capture group, both in the group database
 * and in the running session, and turns that into the advice shown when capture rights are
 * missing. CurrentCaptureGroupMembership fills the struct that CaptureGroupNote reads;
 * RunsInstalled only asks the run-directory choice.
 */
#include "common/CaptureGroup.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/RunDirectory.h"

namespace tramlet {

CaptureGroupMembership CurrentCaptureGroupMembership() {
  CaptureGroupMembership m;
  const std::string name(kCaptureGroup);
  const group* g = ::getgrnam(name.c_str());
  if (g == nullptr) return m;
  m.groupExists = true;
  const gid_t gid = g->gr_gid;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr) {
    // The user's primary group counts as listed even when the group's member list leaves the user
    // out.
    m.listed = pw->pw_gid == gid;
    for (char** member = g->gr_mem; !m.listed && member && *member; ++member)
      m.listed = pw->pw_name && std::strcmp(*member, pw->pw_name) == 0;
  }
  // inSession checks the effective group first, then each supplementary group. getgroups(0,
  // nullptr) asks only for the count, so a failed or empty query leaves just the effective-group
  // test.
  m.inSession = ::getegid() == gid;
  const int n = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(std::size_t(n > 0 ? n : 0));
  if (n > 0 && ::getgroups(n, groups.data()) == n)
    for (gid_t each : groups) m.inSession = m.inSession || each == gid;
  return m;
}

bool RunsInstalled() { return ChooseRunDirectory(CurrentRunDirectoryFacts()).installed; }

std::string CaptureGroupNote(const CaptureGroupMembership& membership) {
  const std::string group(kCaptureGroup);
  std::string note =
      "Capturing and sending on real adapters need the capability cap_net_raw, which Tramlet has only "
      "for members of the group " +
      group + ".\n";
  // inSession is tested before listed: a user who already holds the group but still lacks the
  // capability can only be helped by a reinstall, whatever the group file says.
  if (membership.inSession) {
    note += "You are in the group " + group +
            ", but the capture program has lost its capability: reinstall the package "
            "(sudo apt install --reinstall tramlet).\n";
  } else if (membership.listed) {
    note += "You are a member of the group " + group +
            ", but this session began before you joined it: log out and log in again.\n";
  } else {
    note += "To join it: sudo adduser $USER " + group + ", then log out and log in again.\n";
  }
  return note;
}

}  // namespace tramlet
