// Programs that are part of Windows itself: the session's own hidden hosts
// in the Windows folder, and processes whose end stops the machine. The
// program list protects them like Explorer, whatever the user protects.
#pragma once

#include <string>
#include <string_view>

#include "inventory/reobjs.h"

// Whether the path lies inside the folder or one of its subfolders, by whole
// folder names and ignoring case: "C:\WINDOWS" holds
// "C:\windows\System32\x.exe" but neither "C:\WINDOWSAPPS\x.exe" nor
// itself. No for an empty folder.
bool InFolder(std::string_view path, std::string_view folder);

// The rule as one refresh applies it; the Windows folder is asked once.
class TWindowsPartRule {
public:
    // Without the folder rule (the settings file's EndWindowsPrograms=1),
    // only the critical-process test counts.
    explicit TWindowsPartRule(bool folderRule);

    // Whether the program is part of Windows: its executable lies in the
    // Windows folder and none of its windows can be seen now (visible and
    // not cloaked), or the system marks its process critical.
    bool Covers(const TProcWinObj& record) const;

private:
    std::string FFolder; // empty: the folder rule says no for every program
};
