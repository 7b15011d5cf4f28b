// Liveness and identity: whether a listed program still runs, and whether
// a process is still the program it was listed as.
#include <string>
#include <vector>

#include "common/allfuncs.h"
#include "inventory/inventory.h"
#include "inventory/proclist.h"
#include "platform/bitness.h"
#include "platform/handles.h"

ULONGLONG CreationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!Platform().GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return ULONGLONG{created.dwHighDateTime} << 32 | created.dwLowDateTime;
}

bool RunningProcessIds(std::vector<DWORD>& ids) {
    ids.clear();
    if (IsWinNT) return EnumProcessIds(ids) == ERROR_SUCCESS;
    const TListedNames listed = ListedNames();
    for (const auto& entry : listed.Names)
        ids.push_back(entry.first);
    return listed.Taken;
}

namespace {

// Whether a creation time read now is the listed one's: where the listing
// read none, the identifier and path decide alone.
TRunState SameCreation(const TProcWinObj& record, ULONGLONG created) {
    if (!record.FCreated) return rsRuns;
    if (!created) return rsUnknown;
    return created == record.FCreated ? rsRuns : rsEnded;
}

} // namespace

TRunState RunState(const TProcWinObj& record) {
    if (!IsWinNT) {
        // The 9x family's process list names each process's executable.
        const TListedNames listed = ListedNames();
        if (!listed.Taken) return rsUnknown;
        auto found = listed.Names.find(record.FProcessID);
        return found != listed.Names.end() &&
                       SameText(FileNamePart(found->second), FileNamePart(record.FExePath))
                   ? rsRuns
                   : rsEnded;
    }
    std::string path;
    ULONGLONG created = 0;
    switch (ReadWithLessAccess(record.FProcessID, path, &created)) {
    case lrEnded:
        return rsEnded;
    case lrRefused:
        return rsRuns; // refused, so it is there
    case lrRead:
        break;
    }
    if (record.FExePath.empty()) return rsRuns;
    return path == record.FExePath ? SameCreation(record, created) : rsEnded;
}

std::vector<TSetAside> KeepSamePrograms(std::vector<TOpenedProgram>& opened) {
    std::vector<TSetAside> setAside;
    auto check = [&](auto stateOf) {
        std::erase_if(opened, [&](const TOpenedProgram& program) {
            const TRunState state = stateOf(program);
            if (state == rsRuns) return false;
            setAside.push_back(TSetAside{program.Record, state});
            return true;
        });
    };
    if (IsWinNT) {
        check([](const TOpenedProgram& program) {
            std::string path;
            if (!ProcessExePath(program.Process.Get(), path) || path.empty()) return rsUnknown;
            if (path != program.Record->FExePath) return rsEnded;
            return SameCreation(*program.Record, CreationTime(program.Process.Get()));
        });
        return setAside;
    }
    // The snapshot is taken while every handle is open.
    const TListedNames listed = ListedNames();
    check([&listed](const TOpenedProgram& program) {
        if (!listed.Taken) return rsUnknown;
        auto found = listed.Names.find(program.Record->FProcessID);
        const bool same = found != listed.Names.end() && found->second == program.Record->FExePath;
        return same ? rsRuns : rsEnded;
    });
    return setAside;
}
