// A test case that cannot run on this machine (a program of the other
// bitness where the build has none, a read of an emulated process's memory)
// says so: the program then exits with
// cSkipExitCode, which ctest reports as skipped, never as passed. Keep such
// cases in a ctest test of their own, so that a skip hides nothing else.
#pragma once

#include <string>

const int cSkipExitCode = 77;

// Prints why and marks the program's run as skipped; the caller returns.
void SkipCase(const std::string& why);
// Whether a case of this run was skipped.
bool AnyCaseSkipped();
// Whether this program runs under the test rig's emulator (tools/lib.sh
// says so with VANTREL_EMULATED=1). There another emulated process's memory,
// and this one's own read as another's, is one page off.
bool Emulated();
