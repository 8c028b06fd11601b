// What this process knows of itself: the path of its program file and
// whether it holds the capability that capturing and sending need. The GUI,
// tramlet-cli and the adapter report (which runs the tramlet-ipconfig beside
// the program) all ask here.
#pragma once

#include <filesystem>
#include <string>

namespace tramlet {

// The program file this process runs (/proc/self/exe resolved); empty when
// the system does not say.
std::filesystem::path OwnProgramPath();

// Whether the effective capabilities in a /proc/PID/status text hold
// cap_net_raw (bit 13). A text without a readable CapEff line counts as
// holding it (nothing is said about rights that cannot be read).
bool StatusHasCapNetRaw(const std::string& statusText);

// Whether this process may open packet sockets: cap_net_raw among its
// effective capabilities.
bool HasCapNetRaw();

}  // namespace tramlet
