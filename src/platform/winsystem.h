// What the logic asks about Windows itself: where its folder is, whether
// the desktop compositor hides a window, and whether the system marks a
// process critical. Each answer is made here once, with what a failure
// means.
#pragma once

#include <string>

#include "platform.h"

// The Windows folder without a trailing backslash ("C:\WINDOWS"; "C:" for a
// system installed in a drive's root). Empty when GetWindowsDirectoryA
// fails or gives more than a path can hold.
std::string WindowsFolder();

// Whether the compositor reports the window cloaked: "visible" to
// IsWindowVisible and yet never seen (a shell host's parked window, a window
// on another virtual desktop). No where dwmapi.dll or the attribute is
// missing (before Windows 8) or the query fails.
bool IsWindowCloaked(HWND window);

// Whether the system marks the process critical, so that its end stops the
// machine. No where IsProcessCritical is missing (before Windows 8.1), the
// process cannot be opened to ask, or the query fails.
bool IsCriticalProcess(DWORD processId);
