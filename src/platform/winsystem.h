// What the logic asks about Windows itself beyond its folder (WindowsFolder,
// platform.h): whether the desktop compositor hides a window, and whether
// the system marks a process critical. Each answer is made here once, with
// what a failure means.
#pragma once

#include <string>

#include "platform.h"

// Whether the compositor reports the window cloaked: "visible" to
// IsWindowVisible and yet never seen (a shell host's parked window, a window
// on another virtual desktop). No where dwmapi.dll or the attribute is
// missing (before Windows 8) or the query fails.
bool IsWindowCloaked(HWND window);

// Whether the system marks the process critical, so that its end stops the
// machine. No where IsProcessCritical is missing (before Windows 8.1), the
// process cannot be opened to ask, or the query fails.
bool IsCriticalProcess(DWORD processId);
