// Capture rights of an installed Tramlet. The package gives the capability
// cap_net_raw to a copy of each program that only members of the group
// tramlet may run (root:tramlet, 0750), as the field's capture tools do; the
// launchers start that copy for a member and the plain one for anyone else.
// A user outside the group still opens files and uses the simulated
// adapters; Start and capture say what is missing and how to join.
#pragma once

#include <string>
#include <string_view>

namespace tramlet {

inline constexpr std::string_view kCaptureGroup = "tramlet";

struct CaptureGroupMembership {
  bool groupExists = false;
  bool listed = false;     // the group file names the user (or it is the user's primary group)
  bool inSession = false;  // this process holds the group (the session began after joining)
};

// This process's user and the group kCaptureGroup.
CaptureGroupMembership CurrentCaptureGroupMembership();

// Whether this process runs from an installation (see RunDirectory.h).
bool RunsInstalled();

// Why an installed program lacks cap_net_raw and what to do, in lines that
// end with a line end: join the group and log in again; log in again after
// joining; or, in the group already, reinstall the package whose capture
// copy lost its capability.
std::string CaptureGroupNote(const CaptureGroupMembership& membership);

}  // namespace tramlet
