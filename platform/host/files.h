// Internal interface of the host file system: DOS names mapped to host paths
// through the drive map, for files.cpp, RunProgram and the tests.
//
// The drive map (setting KESTOR_DRIVES, "C=/,D=/srv/bbs") gives each drive
// letter a host directory; C: is / unless the map says otherwise.
#pragma once

#include <stdint.h>

#include <string>

namespace Host {

// Maps a DOS name to a host path: backslashes become slashes, a drive letter
// goes through the drive map, a name without one is relative to the current
// directory, "." and ".." are taken (never above the drive's root), and each
// component that does not exist as written is matched without regard to
// letter case. The last component stays as written when nothing matches, so
// that a new file gets the name as given. Returns 0, or kPathNotFound when a
// directory on the way does not exist or the drive is not mapped.
uint16_t MapDosPath(const std::string& name, std::string& hostPath);

// Where on the host a DOS name that text names was last looked for (the
// longest such name), or "" when the text names none: a message about a file
// then says both the name the BBS wrote and the path the door tried.
std::string MappedPathNamedIn(const std::string& text);

// Replaces the drive map with drives ("C=/tmp/x,D=/srv"; C: is / unless it
// is named) and makes the drive that holds the current directory current.
// Returns "" when every entry is a drive=directory pair, else what is wrong
// with the first that is not (the others still count).
std::string SetDriveMap(const std::string& drives);
// The map from KESTOR_DRIVES, read on first use; a setting that is no such
// pairs ends the program with a message that names it (exit code 1).
void LoadDriveMapFromEnvironment();

// Closes every file the door has open (the machine switched on has none).
void CloseAllFiles();

}  // namespace Host
