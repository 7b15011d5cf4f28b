// A run from the command line: /list or /end with the main window made for
// that one run (shown for /end unless /quiet), its report, and its exit
// code. It neither hands over to a running copy nor publishes itself to
// one: it runs beside any other copy, which it protects by name.
#pragma once

#include <vector>

#include "shell/cmdline.h"
#include "shell/report.h"

// Runs the command and gives the process's exit code.
int RunCommandLine(const TCommandLine& command);

// The exit code of a run that took place: an error decides alone, else
// survivors and a failed report add up.
int RunExitCode(bool failed, bool survived, bool reportFailed);

// What became of one program of an end run, from the status it was listed
// with and the one the sequence left; stillRuns: whether the process of a
// program whose end failed still runs now. Ended means its process has
// ended, and the window's decision (FinalStatus) tells how: every other
// unprotected program is a survivor, with the reason its record keeps.
TOutcome EndOutcome(const TProcWinObj& record, int listedStatus, bool stillRuns);
