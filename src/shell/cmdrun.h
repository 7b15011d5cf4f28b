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

// What became of one program of an end run: the listed status, the status
// the sequence recorded, and whether its process still runs now.
TOutcome EndOutcome(const TProcWinObj& record, int listedStatus, bool stillRuns);

// Whether the process of the record still runs: a process of that
// identifier that has not ended and, where its path can be read, runs the
// same executable. One that cannot be opened for another reason than
// being gone counts as running: nothing shows that it ended.
bool StillRuns(const TProcWinObj& record);
