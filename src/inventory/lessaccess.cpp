// Reading a program with less access than an end needs: the path and the
// user of a program out of reach, and whether a process still runs.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/allfuncs.h"
#include "inventory/inventory.h"
#include "inventory/proclist.h"
#include "platform/bitness.h"
#include "platform/handles.h"

namespace {

// Access that reads a process's path and state but cannot end it: the
// limited query of Vista and later, which reads the path by the full-path
// query, then the query of older systems with the memory read that their
// module-list route needs.
constexpr DWORD cLessAccess[] = {cProcessQueryLimited,
                                 PROCESS_QUERY_INFORMATION | PROCESS_VM_READ};

// The user a process runs as: the bytes of the SID in its token; empty
// where its token cannot be read. The token's answer is checked against the
// bytes it filled in before the SID is read.
std::string ProcessUser(HANDLE process) {
    TPlatform& os = Platform();
    HANDLE raw = nullptr;
    if (!os.OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    TKernelHandle token(raw);
    // TOKEN_USER and a SID of at most 15 sub-authorities.
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD returned = 0;
    if (!os.GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &returned) ||
        returned > sizeof buffer)
        return {};
    const auto at = reinterpret_cast<uintptr_t>(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    const auto base = reinterpret_cast<uintptr_t>(buffer);
    constexpr size_t cSidHead = 8; // revision, count, six bytes of authority
    if (at < base || at - base + cSidHead > returned) return {};
    const unsigned char* sid = buffer + (at - base);
    const size_t length = cSidHead + 4 * size_t{sid[1]};
    if (sid[1] > SID_MAX_SUB_AUTHORITIES || at - base + length > returned) return {};
    return std::string(reinterpret_cast<const char*>(sid), length);
}

// Whether the process is known to run as another user than Vantrel: both
// tokens read, and their users differ.
bool RunsAsOtherUser(DWORD processId) {
    TPlatform& os = Platform();
    const std::string own = ProcessUser(os.GetCurrentProcess());
    if (own.empty()) return false;
    for (DWORD access : cLessAccess) {
        TKernelHandle process(os.OpenProcess(access, FALSE, processId));
        if (!process) continue;
        const std::string user = ProcessUser(process.Get());
        if (!user.empty()) return user != own;
    }
    return false;
}

} // namespace

TLessRead ReadWithLessAccess(DWORD processId, std::string& path, ULONGLONG* created) {
    TPlatform& os = Platform();
    for (DWORD access : cLessAccess) {
        TKernelHandle process(os.OpenProcess(access, FALSE, processId));
        if (!process) {
            if (os.GetLastError() == ERROR_INVALID_PARAMETER) return lrEnded; // no such process
            continue;
        }
        // A process object outlives its process while handles are open.
        DWORD exitCode = 0;
        if (os.GetExitCodeProcess(process.Get(), &exitCode) && exitCode != STILL_ACTIVE)
            return lrEnded;
        std::string read;
        if (ProcessExePath(process.Get(), read) && !read.empty()) {
            path = std::move(read);
            if (created) *created = CreationTime(process.Get());
            return lrRead;
        }
    }
    return lrRefused;
}

void ReadOutOfReach(TProgramInventory& inventory) {
    std::unique_ptr<TListedNames> listed; // the system's process list, taken once if needed
    for (int i = inventory.Count() - 1; i >= 0; --i) {
        TProcWinObj* record = inventory.Value(i).get();
        if (!record || !record->FOutOfReach) continue;
        if (RunsAsOtherUser(record->FProcessID)) record->FReason = cReasonOtherUser;
        switch (ReadWithLessAccess(record->FProcessID, record->FExePath)) {
        case lrRead:
            continue;
        case lrEnded:
            inventory.Delete(i);
            continue;
        case lrRefused:
            break;
        }
        // Nothing could be opened: the process list may still name it, and
        // a process missing from it has ended.
        if (!listed) listed = std::make_unique<TListedNames>(ListedNames());
        record->FDescribe = false;
        if (!listed->Taken) continue; // "(unknown)"
        auto found = listed->Names.find(record->FProcessID);
        if (found == listed->Names.end())
            inventory.Delete(i);
        else
            record->FExePath = FileNamePart(found->second);
    }
}
