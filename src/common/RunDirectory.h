// The run directory: the folder the programs work in, where Protocol/,
// Config/ and temp.bpl are found relative to the current directory.
//
// From a build tree the programs lie beside their own Protocol/ and Config/
// and run where they are started (scripts/run starts them in build/run).
// Installed, the programs lie in a folder of programs and the shipped files
// in the data directory (/usr/share/tramlet), which no user may write. Each
// user then gets a run directory of their own, $XDG_DATA_HOME/tramlet
// (~/.local/share/tramlet by default): made at the first start from the data
// directory, 0700, and the program changes into it. Later starts add a
// shipped file the user's folder lacks (a new protocol definition of a newer
// package) and overwrite nothing: the filter files, the port map and edited
// definitions stay the user's.
//
// TRAMLET_RUN_DIR names the run directory explicitly (made and entered the
// same way), for tests and for users who keep several.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tramlet {

// What decides the choice; RunDirectoryFacts() gathers them for this process.
struct RunDirectoryFacts {
  std::filesystem::path programDir;  // the folder of the program file
  std::filesystem::path dataDir;     // the shipped files of an installation
  std::string runDirOverride;        // TRAMLET_RUN_DIR
  std::string xdgDataHome;           // XDG_DATA_HOME
  std::string home;                  // HOME, or the user's home from the password file
};

struct RunDirectoryChoice {
  bool installed = false;           // the program runs from an installation
  std::filesystem::path runDir;     // empty: the current directory, as it is
  std::filesystem::path sourceDir;  // where a run directory's files come from
};

// Installed: the program's folder has no Protocol/ and the data directory
// has one. The run directory: the override when given; installed,
// $XDG_DATA_HOME/tramlet (only an absolute XDG_DATA_HOME counts) or
// HOME/.local/share/tramlet; else none.
RunDirectoryChoice ChooseRunDirectory(const RunDirectoryFacts& facts);

// This process: its program file, the data directory it was built for, and
// its environment.
RunDirectoryFacts CurrentRunDirectoryFacts();

// Makes `runDir` (0700, and its missing parents 0700) and copies into it
// every folder of `sourceDir` with the files the run directory lacks;
// nothing there is overwritten, and a file is put in place only whole. A run
// directory that belongs to another user is refused. Empty when done, else
// the message that says what failed.
std::string PrepareRunDirectory(const std::filesystem::path& sourceDir, const std::filesystem::path& runDir);

// The installed command `name` in the programs' folder on the search path
// (/usr/bin/tramlet): a launcher that picks the copy the user may run.
std::filesystem::path InstalledCommand(std::string_view name);

// Prepares the chosen run directory and changes into it; nothing to do when
// none is chosen. Empty when done, else the message.
std::string EnterRunDirectory(const RunDirectoryChoice& choice);

}  // namespace tramlet
