// The command line of a run from a script or a deployment tool: list the
// programs, or end them without a question, with a report and an exit code.
// Without switches the program opens its window as always.
//
// The command line is outside input: it is split with a bounded reader
// (the C runtime's rules for quotes and backslashes), and any text gives
// either a command or the one switch that is wrong.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum TRunMode {
    rmWindow,  // no switch: the window, as always
    rmList,    // /list
    rmEnd,     // /end
    rmRestart, // /restart:FILE: start again the programs a list names
    rmUsage,   // /?: the valid switches
    rmInvalid, // a switch that is unknown, malformed or misplaced
};

// Exit codes of a command-line run. Survivors and a report not written are
// bits of their own, so a script sees both at once.
enum : int {
    cExitEnded = 0,        // every unprotected program's process has ended (or /list)
    cExitSurvivors = 1,    // at least one still runs
    cExitReportFailed = 2, // the report could not be written; the run happened
    cExitBoth = 3,         // both of those
    cExitRunFailed = 4,    // an error stopped the list or the run: nothing it says is sure
    cExitRunFailedNoReport = 6, // that, and its report could not be written either
    // /restart: a program of the list could not be started, or a line was
    // malformed and skipped; the bit of survivors, since something was not done.
    cExitNotAllStarted = 1,
    cExitBadSwitch = 87,   // ERROR_INVALID_PARAMETER: nothing was done
    // The user chose Later in the countdown: nothing was ended. The code
    // deployment tools take for an install the user put off
    // (ERROR_INSTALL_USEREXIT).
    cExitLater = 1602,
};

// The longest countdown /countdown: takes: a day.
constexpr unsigned cMaxCountdown = 86400;

struct TCommandLine {
    TRunMode Mode = rmWindow;
    bool Quiet = false; // no window at any time
    bool Force = false; // force programs that ask a question, as ForceProgramsThatAsk=1 does
    bool HasReport = false;
    std::string ReportFile;            // as given; relative to the current folder
    bool HasRestartList = false;
    std::string RestartListFile;       // /restartlist:FILE, written after /end
    std::string RestartFile;           // /restart:FILE, read
    std::vector<std::string> Protects; // upper-case file names, for this run only
    unsigned Countdown = 0;            // /countdown: seconds before /end; 0: none
    bool Later = false;                // /later: the countdown offers Later
    std::string Message;               // /message: the countdown's sentence; empty: its own
    std::string Problem;               // rmInvalid: what is wrong, naming the switch
    // /relayed: a copy that a relay from a service's session started on the
    // user's desktop; it answers the relay instead of writing its lines.
    bool Relayed = false;
    // The arguments such a copy is given: all but those that name where
    // the first copy writes (/report:, /restartlist:), each as it was typed.
    std::vector<std::string> Forwarded;
};

// The arguments after the program's own name, split as the C runtime of
// Windows programs splits them: blanks separate, double quotes group,
// 2n backslashes before a quote give n and the quote groups, 2n+1 give n
// and a literal quote, "" inside quotes gives a literal quote.
std::vector<std::string> SplitArguments(std::string_view commandLine);

// The argument quoted so that SplitArguments gives it back whole: as it is
// where it holds no blank or quote, else in quotes with the backslashes
// before a quote (and at the end) doubled and each quote escaped.
std::string QuoteArgument(std::string_view argument);

// Reads the whole command line as GetCommandLineA gives it, program name
// first.
TCommandLine ParseCommandLine(std::string_view commandLine);

// The name that /protect:VALUE protects: the file-name part of a path, as
// the Protect command takes it ("/" counts as a separator too, since no
// file name holds one), in upper case.
std::string ProtectName(std::string_view value);

// The valid switches, one line each, for a message.
std::string UsageText();
