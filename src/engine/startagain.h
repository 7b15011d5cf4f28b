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
    srtLeftOut,   // not at all: it ran with fewer rights than a start would give it
};

// The route for a program, from what its token and Vantrel's say. One that
// did not run elevated, from an elevated Vantrel, is started with the
// desktop shell's rights (a signed-in user's, at medium integrity), never
// Vantrel's; any other with Vantrel's own, which for an elevated program
// from a Vantrel that is not are fewer. A program that ran with fewer
// rights than that start would give it is left out: a lower integrity
// level, an AppContainer or a restricted token where the start has none,
// or a token that could not be read where Vantrel reads its own. Rights
// not asked (a line of a restart list, the 9x family) are the user's own.
// Without elevation in the system (before NT 6, the 9x family) there is
// one route.
TStartRoute ChooseStartRoute(bool systemElevates, const TRights& self, const TRights& program);
// What the status bar and a report say of a program left out.
extern const char cReasonFewerRights[];

// Whether this system knows elevation (NT 6 and later).
bool SystemElevates();
// The rights Vantrel itself runs with; none asked on the 9x family.
TRights OwnRights();

// How long a look at a program's file and working folder may take before
// it starts, in ms: a file on a disk or on a share that answers opens in a
// fraction of that, while a share that does not answer holds the system's
// calls for its time-out, a minute or more.
constexpr DWORD cLongestLook = 5000;

// Whether the program can be started: a full path (a drive's or a network
// share's, never relative to the current folder nor a device's) of a
// regular file on a disk (not a folder, a pipe or another device) that
// starts as every Windows executable does ("MZ"). Its working folder is
// looked at too, as CreateProcess will. The look runs on a thread of its
// own for at most `limit` ms. Otherwise false with what is wrong.
bool IsStartable(const TStartInfo& program, std::string& problem, DWORD limit = cLongestLook);

// The folder a program starts in: the one read, else its executable's
// (without the closing backslash but for a drive's root).
std::string StartFolder(const TStartInfo& program);
// The command line a program is started with: the one it registered to be
// started again with, else the one read, else its path in quotes.
std::string StartCommandLine(const TStartInfo& program);
// Whether the program registered not to be started again after an update
// (RESTART_NO_PATCH): it is offered unchecked, and no list names it.
bool NoStartAfterUpdate(const TStartInfo& program);

// Starts the program again in its working folder (the executable's own
// where none was read), with its command line exactly as read, by its
// route. False with the reason when it was not started: left out for its
// rights, not startable, or the system's reason.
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
