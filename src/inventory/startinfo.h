// What it takes to start a program again as it was started: its
// executable, its command line and working folder, and the rights it ran
// with. Read from the running process before it is asked to close.
#pragma once

#include <windows.h>

#include <string>
#include <unordered_map>

enum TStartRead {
    srNotRead,     // not read yet: the run has not come to it
    srRead,        // command line and working folder read
    srUnreadable,  // the process would not give them: the path alone
    srNoWayOn9x,   // the 9x family keeps no such record: the path alone
};

// What a process's token says of its rights, as far as starting it again
// goes: a start must never give a program more than it ran with.
enum TTokenRead {
    trNotAsked,   // no process to ask (the 9x family, a line of a restart list)
    trRead,       // the token was read
    trUnreadable, // the process gave no token: its rights are unknown
};
struct TRights {
    TTokenRead Token = trNotAsked;
    bool Elevated = false; // TokenElevation (NT 6 and later)
    // Its mandatory integrity level (the label's RID, 0x2000 medium); none
    // where the system does not answer (before Vista) or the label does not
    // hold together.
    bool HasIntegrity = false;
    DWORD Integrity = 0;
    // TokenIsAppContainer; unanswered before Windows 8.
    bool HasAppContainer = false;
    bool AppContainer = false;
    bool Restricted = false; // IsTokenRestricted
};

// The medium integrity level: a signed-in user's programs that are not
// elevated, the desktop shell among them.
constexpr DWORD cMediumIntegrity = 0x2000;

struct TStartInfo {
    std::string Path;        // the executable's full path
    std::string CommandLine; // as the program was given it; empty unless read
    std::string Folder;      // its working folder; empty unless read
    TStartRead Read = srNotRead;
    TRights Rights; // read as its command line was, where there is a token
    // The process that started it, as the system's process list names it;
    // 0 where unknown.
    DWORD ParentId = 0;
    // Whether it showed a window when the run began: a program that did not
    // is offered unchecked.
    bool HadVisibleWindow = true;
    // What the program registered to be started again with
    // (RegisterApplicationRestart, NT 6 and later): its path in quotes and
    // the arguments it gave, and the RESTART_NO_* flags it gave. Empty and
    // 0 where it registered none or it could not be read.
    std::string RegisteredCommandLine;
    DWORD RestartFlags = 0;
};

// The longest command line the system starts a program with is 32767
// UTF-16 units with its terminating null: this many without it. A longer
// one read from a process is not readable.
constexpr size_t cLongestCommandLine = 32767 - 1;

// Whether the path is a full one: a drive's (C:\...) or a network share's
// (\\server\share...), never relative to a current folder, and never a
// device's (\\.\pipe\..., \\?\...).
bool IsFullPath(const std::string& path);

// Reads what it takes to start the process's program again, its path being
// given already (the listing read it). On the NT family the command line
// (the system's query where it has one, else the process's parameters,
// through the 64-bit route for a 64-bit process from Vantrel under WOW64),
// the working folder and the token's rights; every length and address read
// from the other process is checked, and anything out of bounds, or a
// folder that is not a full path, gives srUnreadable. On the 9x family
// srNoWayOn9x. Never throws.
TStartInfo ReadStartInfo(DWORD processId, const std::string& path);

// The rights of an opened process's token. The handle needs
// PROCESS_QUERY_INFORMATION, or from Vista on
// PROCESS_QUERY_LIMITED_INFORMATION.
TRights ProcessRights(HANDLE process);

// The parent of every process, as the system's process list (ToolHelp)
// names it, by process identifier; empty where there is no list.
std::unordered_map<DWORD, DWORD> ParentProcessIds();

// Reads what the process registered to be started again with into info,
// whose path is its executable's (GetApplicationRestartSettings, NT 6 and
// later): read before the program is asked to close, since the
// registration goes with its process. Leaves
// info as it was where the program registered none, the system has no such
// query (Wine answers E_NOTIMPL) or the answer does not hold together.
// Never throws.
void ReadRestartRegistration(DWORD processId, TStartInfo& info);
