#include "inventory/winpart.h"

#include "platform/winsystem.h"

namespace {

// A window the user can see: one that is cloaked counts as hidden here,
// though IsWindowVisible calls it visible.
bool HasSeenWindow(const TProcWinObj& record) {
    for (const auto& window : record.FWindows)
        if (Platform().IsWindowVisible(window.Value) && !IsWindowCloaked(window.Value))
            return true;
    return false;
}

} // namespace

bool InFolder(std::string_view path, std::string_view folder) {
    // Something must follow the backslash: the folder itself is not inside.
    if (folder.empty() || path.size() <= folder.size() + 1 || path[folder.size()] != '\\')
        return false;
    return SameText(path.substr(0, folder.size()), folder);
}

TWindowsPartRule::TWindowsPartRule(bool folderRule) {
    if (folderRule) FFolder = WindowsFolder();
}

bool TWindowsPartRule::Covers(const TProcWinObj& record) const {
    if (InFolder(record.FExePath, FFolder) && !HasSeenWindow(record)) return true;
    return IsCriticalProcess(record.FProcessID);
}
