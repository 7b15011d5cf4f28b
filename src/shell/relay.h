// A run from a deployment system: Vantrel started in a service's session
// (as the SYSTEM account, on a window station nobody sees) carries /list,
// /end and /restart: to the desktop of every session a user is signed in
// to, by a copy of itself started there on WinSta0\Default, and writes the
// one report and the one exit code over them all.
//
// Rights. No window on a user's desktop belongs to a SYSTEM process: a copy
// that may show one (/end without /quiet, and any countdown), and every
// copy of /restart:, whose programs must run as their user, runs with the
// user's own token. A copy that shows no window (/list, /end /quiet) runs
// with SYSTEM's token placed in the user's session where the system keeps
// the user's programs from sending messages to, or hooking, a process with
// more rights (Vista and later): it reaches the programs the user's rights
// cannot (elevated ones) and asks them to close as it asks any other.
// Before Vista no such wall exists, and every copy runs as the user.
//
// The copies answer through pipes the relay creates, whose ends they
// inherit: nothing the user can reach or replace. Everything that comes
// back is checked as outside input (shell/relayproto). Nothing is ended
// anywhere until every copy is ready; the whole relay is bounded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/handles.h"
#include "shell/cmdline.h"
#include "shell/relayproto.h"
#include "shell/restartlist.h"

// Whether the command is carried to the users' desktops: /list, /end or
// /restart:, from a service's session, and not itself run by a relay.
bool NeedsRelay(const TCommandLine& command);

// Carries the command out so, writes its report (and restart list) where
// the command asks, tells its messages on standard error (never in a box:
// nobody sees this desktop), and gives the exit code.
int RunRelay(const TCommandLine& command);

// The steps, for the tests.

// A session with a signed-in user.
struct TSession {
    DWORD Id = 0;
    TKernelHandle Token; // the user's (WTSQueryUserToken)
    std::string Sid;     // the user, as a SID
    std::string User;    // DOMAIN\name, where the system says
};

enum TSessionTable {
    stSessions, // one or more
    stNobody,   // nobody is signed in
    stFailed,   // a user's session cannot be reached: the problem says why
};
// The active console session, then every other active session in the
// order of their numbers, each with its user's token.
TSessionTable SignedInSessions(std::vector<TSession>& sessions, std::string& problem);

enum TCopyRights {
    crUser,   // the signed-in user's token
    crSystem, // SYSTEM's own token, placed in the user's session
};
TCopyRights CopyRights(const TCommandLine& command, bool integrityLevels);

// How long a copy's run may take once it has its go, at most, given what it
// said it may have to wait for and the lines it was given to start; the
// counts a copy claims are capped, and so is the whole.
DWORD RunBound(const TCommandLine& command, const TReady& ready, size_t lines);
// Given to a copy beyond that before it counts as hung, and to a copy that
// has answered, to end.
constexpr DWORD cRelayMargin = 60000;

// What became of one session's copy.
struct TSessionResult {
    DWORD Id = 0;
    std::string Sid, User;
    bool Answered = false; // with an answer that passed CheckAnswer
    TCopyAnswer Answer;
    std::string Failure; // why there is none
};

// Starts a copy in every session, gives them the go once all are ready
// (each its input: the lines /restart: starts), and waits for their
// answers, bounded. False with the reason where the users' desktops could
// not be reached: a copy did not start, ended or answered before it was
// ready, or was not ready in time; every copy is ended then, before any
// has done anything.
bool CarryOut(const TCommandLine& command, const std::vector<TSession>& sessions,
              const std::vector<std::string>& inputs, std::vector<TSessionResult>& results,
              std::string& problem);

// The one result over all sessions.
struct TRelayOutput {
    std::string Report;
    std::string RestartList;
    std::vector<std::string> Messages;
    bool Failed = false;   // a session failed, or its copy's run did
    bool Survived = false; // a program still runs (or was not started)
    bool Later = false;    // a user put the run off
};

// The lines of /list or /end over the sessions, in their order; where more
// than one took part, each line names its session in a last column, and
// each line of the restart list its user in a fourth field. A session
// without an answer gives a line saying so, at the end.
TRelayOutput MergeSessions(TRunMode mode, const std::vector<TSessionResult>& results);

// Where a line of a restart list goes: to the copy of a session, or
// nowhere, with its outcome and reason.
struct TRoute {
    int Session = -1; // index into the sessions; -1: decided here
    const char* Outcome = nullptr;
    std::string Reason;
};
std::vector<TRoute> RouteRestart(const std::vector<TRestartLine>& lines,
                                 const std::vector<TSession>& sessions);
// The lines each session's copy is to start, as /restart: reads them.
std::vector<std::string> RestartInputs(const std::vector<TRestartLine>& lines,
                                       const std::vector<TRoute>& routes, size_t sessions);
// /restart:'s report over the sessions, in the list's order.
TRelayOutput MergeRestart(const std::vector<TRestartLine>& lines, const std::vector<TRoute>& routes,
                          const std::vector<TSessionResult>& results);

// The report of a run that could not reach the users' desktops, or found
// nobody signed in.
TRelayOutput Unreachable(TRunMode mode, const std::string& problem);
TRelayOutput NobodySignedIn(TRunMode mode);

// The exit code over all sessions: an error decides, else a user's Later,
// else survivors and a failed report add up.
int RelayExitCode(const TRelayOutput& output, bool reportFailed);

extern const char cCannotReach[];
extern const char cNobodySignedIn[];
