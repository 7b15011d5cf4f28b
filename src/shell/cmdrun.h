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

// What became of one program of an end run, from the status it was listed
// with and the one the sequence left; stillRuns: whether the process of a
// program whose end failed still runs now. Ended means its process has
// ended: every other unprotected program is a survivor, with the reason
// its record keeps.
TOutcome EndOutcome(const TProcWinObj& record, int listedStatus, bool stillRuns);
