// The adapters' IP configuration, read from the report of tramlet-ipconfig.
//
// The report is appended by the command line of IpConfigCommandLine() to
// "temp.bpl" in the current directory and cut apart by its English labels:
// one read of a label yields four slots, slot j holding the value after the
// label's (j+1)-th occurrence. A build of the adapter tree empties the file.
//
// The program runs as root for live capture, so the file is handled as if a
// stranger had prepared it: it is opened without following a symbolic link,
// and used only when it is a regular file of this user with no other name.
// The shell of the report command line opens it by name; the report is
// therefore run only in a folder that no other user may write, where nobody
// can swap the checked file for a link before the shell opens it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tramlet {

inline constexpr std::string_view kIpConfigFile = "temp.bpl";
inline constexpr std::size_t kIpConfigReadLimit = 4096;  // bytes of the report read
inline constexpr int kIpConfigSlots = 4;
inline constexpr std::string_view kIpConfigNone = "None";

inline constexpr std::string_view kLabelDescription = "Description";
// The six value labels, in the order their items go under an adapter, with
// the tree image of each.
struct IpConfigLabel {
  std::string_view label;
  int image;
};
inline constexpr std::array<IpConfigLabel, 6> kIpConfigValueLabels{{
    {"Physical Address", 2},
    {"IP Address", 3},
    {"Subnet Mask", 4},
    {"Default Gateway", 5},
    {"DHCP Server", 6},
    {"DNS Servers", 7},
}};

using IpConfigValues = std::array<std::string, kIpConfigSlots>;

// Runs a command line through /bin/sh -c in the current directory and waits
// up to waitSeconds. True when the command ended within the wait. A command
// that outlives the wait keeps running (and is reaped when it ends).
bool RunCommandAndWait(const std::string& commandLine, int waitSeconds);

// "tramlet-ipconfig /all >> temp.bpl" with tramlet-ipconfig taken from the
// running program's own directory (quoted for the shell), so that no search
// path decides which program runs; empty when that directory is unknown
// (RunCommandAndWait then runs nothing and returns false).
std::string IpConfigCommandLine();
inline constexpr int kIpConfigWaitRefresh = 3;   // seconds: the Refresh IP Address command
inline constexpr int kIpConfigWaitStartup = 5;   // seconds: the start-up worker

// Why the report may not be appended to "temp.bpl" in the current folder:
// other users may write to the folder (it is not owned by this user or root,
// or it is group or world writable), or "temp.bpl" there is not a regular
// file of this user. Empty when it may.
std::string IpConfigFileProblem();

// The report command line run as the Refresh IP Address command and the
// start-up worker run it: "temp.bpl" is created (or checked) first, safely;
// when IpConfigFileProblem() refuses, the command is not run and the problem
// is shown with the caption "Error!".
enum class IpConfigRun { kDone, kNotFinished, kRefused };
IpConfigRun RunIpConfigReport(int waitSeconds);

// The text search: fills slots 0..3 from the report for the label, the first
// missing occurrence with "None" (later slots stay as they are); returns the
// number of slots it set.
int ExtractIpConfigValues(std::string_view report, IpConfigValues& values, std::string_view label);

// Fills the four slots for the label from "temp.bpl" (first 4096 bytes), or,
// with emptyAfterRead, only empties the file. A file that cannot be opened,
// or that is not a regular file of this user with one name, shows
// "Open File Error !!!" (caption "Error!") and leaves the slots empty.
void ReadIpConfigValues(IpConfigValues& values, std::string_view label, bool emptyAfterRead);

// The local host name (at most 63 bytes).
std::string GetLocalHostName();

}  // namespace tramlet
