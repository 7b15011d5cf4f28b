// What the inventory's parts share: the system's process list, and what
// less access reads of a process. Inside the inventory only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// The identifiers of the NT family's process list (EnumProcesses). The
// system only says how much it filled in, so an answer that fills the
// buffer may have been cut short: the buffer grows until one does not.
// ERROR_SUCCESS, or the system's error (ids then empty).
DWORD EnumProcessIds(std::vector<DWORD>& ids);

// Walks the system's process list (ToolHelp), handing each process's
// identifier and executable name to visit until it returns false; false
// where there is no list.
bool WalkProcessList(const std::function<bool(DWORD id, std::string name)>& visit);

// The executables of the system's process list as it names them (a bare
// name on NT, a full path on 9x), by process identifier; Taken is false
// where there is no such list.
struct TListedNames {
    bool Taken = false;
    std::unordered_map<DWORD, std::string> Names;
};
TListedNames ListedNames();

enum TLessRead { lrRead, lrEnded, lrRefused };

// The path of a process, by the most that less access reads, and its
// creation time where asked for: lrRefused where nothing could be opened or
// read, though the process is there.
TLessRead ReadWithLessAccess(DWORD processId, std::string& path, ULONGLONG* created = nullptr);
