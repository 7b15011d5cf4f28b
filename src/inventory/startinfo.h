// What it takes to start a program again as it was started: its
// executable, its command line and working folder, and whether it ran with
// more rights. Read from the running process before it is asked to close.
#pragma once

#include <windows.h>

#include <string>

enum TStartRead {
    srNotRead,     // not read yet: the run has not come to it
    srRead,        // command line and working folder read
    srUnreadable,  // the process would not give them: the path alone
    srNoWayOn9x,   // the 9x family keeps no such record: the path alone
};

struct TStartInfo {
    std::string Path;        // the executable's full path
    std::string CommandLine; // as the program was given it; empty unless read
    std::string Folder;      // its working folder; empty unless read
    TStartRead Read = srNotRead;
    bool Elevated = false;   // ran elevated (NT 6 and later)
    // What the program registered to be started again with
    // (RegisterApplicationRestart, NT 6 and later): its path in quotes and
    // the arguments it gave, and the RESTART_NO_* flags it gave. Empty and
    // 0 where it registered none or it could not be read.
    std::string RegisteredCommandLine;
    DWORD RestartFlags = 0;
};

// The longest command line the system starts a program with, in UTF-16
// units without the terminating null; a longer one read from a process is
// not readable.
constexpr size_t cLongestCommandLine = 32767;

// Reads what it takes to start the process's program again, its path being
// given already (the listing read it). On the NT family the command line
// (the system's query where it has one, else the process's parameters,
// through the 64-bit route for a 64-bit process from Vantrel under WOW64)
// and the working folder; every length and address read from the other
// process is checked, and anything out of bounds gives srUnreadable. On the
// 9x family srNoWayOn9x. Never throws.
TStartInfo ReadStartInfo(DWORD processId, const std::string& path);

// Whether the process runs elevated (NT 6 and later); false where that
// cannot be told or the system has no elevation.
bool ProcessElevated(HANDLE process);

// Reads what the process registered to be started again with into info,
// whose path is its executable's (GetApplicationRestartSettings, NT 6 and
// later): read before the program is asked to close, since the
// registration goes with its process. Leaves
// info as it was where the program registered none, the system has no such
// query (Wine answers E_NOTIMPL) or the answer does not hold together.
// Never throws.
void ReadRestartRegistration(DWORD processId, TStartInfo& info);
