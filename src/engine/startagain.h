// Starting again the programs a run ended, each as it was started and with
// no more rights than it had.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "inventory/startinfo.h"

// How a program is started again.
enum TStartRoute {
    srtDirect,    // CreateProcess, with Vantrel's own rights
    srtShellUser, // as a child of the desktop shell, with the signed-in user's rights
    srtElevate,   // through the shell's "runas" verb: the system's elevation prompt
};

// The route for a program: one that ran elevated while Vantrel does not is
// started through the elevation prompt, never silently; one that did not,
// from an elevated Vantrel, with the desktop shell's rights, never
// Vantrel's. Otherwise the program had Vantrel's own rights, and is started
// directly. Without elevation in the system (before NT 6, the 9x family)
// there is one route.
TStartRoute ChooseStartRoute(bool systemElevates, bool selfElevated, bool programElevated);

// Whether this system knows elevation (NT 6 and later).
bool SystemElevates();
// Whether Vantrel itself runs elevated.
bool SelfElevated();

// Whether the path is a full one: a drive's (C:\...) or a network share's
// (\\server\share\...), never relative to a current folder.
bool IsFullPath(const std::string& path);

// Whether the path names an existing executable file: a full path (drive or
// network share, never relative to the current folder) of a file, not a
// folder, that starts as every Windows executable does ("MZ"). Otherwise
// false with what is wrong.
bool IsExecutableFile(const std::string& path, std::string& problem);

// The folder a program starts in: the one read, else its executable's
// (without the closing backslash but for a drive's root).
std::string StartFolder(const TStartInfo& program);
// The command line a program is started with: the one it registered to be
// started again with, else the one read, else its path in quotes.
std::string StartCommandLine(const TStartInfo& program);
// Whether the program registered not to be started again after an update
// (RESTART_NO_PATCH): it is offered unchecked, and no list names it.
bool NoStartAfterUpdate(const TStartInfo& program);
// The arguments after the program's own name on a command line (the name
// as the C runtime takes it: quotes group, backslashes are plain).
std::string ArgumentsAfterProgram(const std::string& commandLine);

// Starts the program again in its working folder (the executable's own
// where none was read), with its command line exactly as read. False with
// the system's reason when it could not be started.
bool StartProgram(const TStartInfo& program, std::string& reason);

// One program of a list started again, or not.
struct TStartResult {
    std::string Path;
    bool Started = false;
    std::string Reason; // why not
};

// Starts each program in the order given.
std::vector<TStartResult> StartPrograms(const std::vector<TStartInfo>& programs);

// What the status bar says after a start: "Started 3 programs." or "Started
// 2 of 3 programs. Not started: NOTEPAD.EXE (Access is denied)." with the
// system's reason for each program that did not start.
std::string StartedText(const std::vector<TStartResult>& results);
