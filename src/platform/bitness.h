// What the logic asks about a process or a file when Vantrel may run beside
// programs of the other bitness: the path of a process by whichever route
// this system has, whether a process is of our own bitness, and the path by
// which to read another program's file. Each answer is made here once; the
// logic calls neither IsWow64Process nor rewrites paths itself.
#pragma once

#include <string>

#include "platform.h"

// The Win32 path of an opened process's executable, in UTF-8, as long as
// the system keeps it (up to 32767 UTF-16 units). The full-path query
// (kernel32, Vista and later) is asked first; where it is missing or
// fails, the module list is read, which reaches only a process of our
// own bitness. False when neither route answers: a process of the other
// bitness whose full path cannot be queried, or one that has ended. True with an empty path when the module
// list is read but the executable's name is not.
bool ProcessExePath(HANDLE process, std::string& path);

// Whether Vantrel itself runs under WOW64 (a 32-bit program on 64-bit
// Windows). False where IsWow64Process is missing or fails for us.
bool RunsUnderWow64();

// Whether the process is of Vantrel's own bitness. Where IsWow64Process is
// missing there is only one bitness; where it fails for the process, the
// answer is no, so that nothing of ours is ever run inside it.
bool IsOwnBitness(HANDLE process);

// The path by which to read a program's file. Under WOW64 the system folder
// is redirected to its 32-bit twin for us, so a path inside it is read
// through the Sysnative alias, which reaches the real folder; any other path
// is returned as it is.
std::string FileToRead(const std::string& path);
