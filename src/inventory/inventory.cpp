#include "inventory/inventory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/allfuncs.h"
#include "platform/text.h"
#include "framework/error.h"
#include "platform/bitness.h"
#include "platform/handles.h"

bool IsWinNT = false;

namespace {

// Whether kernel32 exported GetProcessFlags at start (9x family only).
bool gHasProcessFlags = false;

// An exception raised inside AttachWindow, kept until EnumWindows returns:
// it must not unwind through the system's enumeration frame.
std::exception_ptr gAttachError;

// The fixed sizes of the records of the 9x/NT 4 era; the system checks the
// size field against them.
constexpr DWORD cVersionInfoSize = 148;
// (The 64-bit build, made only to test on machines that cannot run 32-bit
// code, has the wider process record of its own platform.)
constexpr DWORD cProcessEntrySize = sizeof(void*) == 4 ? 296 : 304;
static_assert(sizeof(OSVERSIONINFOA) == cVersionInfoSize);
static_assert(sizeof(PROCESSENTRY32) == cProcessEntrySize);

constexpr DWORD cServiceProcessFlag = 0x100;
constexpr DWORD cMaxProcesses = 1024;

// Addresses below this are error codes, not modules (a 16-bit heritage of
// LoadLibrary that the 9x family keeps).
constexpr ULONG_PTR cLoadLibraryFailure = 32;

void Append(TProgramInventory& inventory, DWORD processId, std::string path) {
    inventory.Add(HexKey(processId), std::make_unique<TProcWinObj>(processId, std::move(path)));
}

void AppendOutOfReach(TProgramInventory& inventory, DWORD processId) {
    auto record = std::make_unique<TProcWinObj>(processId, std::string());
    record->FOutOfReach = true;
    record->FReason = cReasonMoreRights;
    inventory.Add(HexKey(processId), std::move(record));
}

// Access that reads a process's path and state but cannot end it: the
// limited query of Vista and later, which reads the path by the full-path
// query, then the query of older systems with the memory read that their
// module-list route needs.
constexpr DWORD cLessAccess[] = {cProcessQueryLimited,
                                 PROCESS_QUERY_INFORMATION | PROCESS_VM_READ};

enum TLessRead { lrRead, lrEnded, lrRefused };

// The path of a process, by the most that less access reads: lrRefused
// where nothing could be opened or read, though the process is there.
TLessRead ReadWithLessAccess(DWORD processId, std::string& path) {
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
            return lrRead;
        }
    }
    return lrRefused;
}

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

// Walks the system's process list (ToolHelp), handing each process's
// identifier and executable name to visit until it returns false; false
// where there is no list.
template <class TVisit> bool WalkProcessList(TVisit visit) {
    TKernelHandle snapshot(Platform().CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32 entry{};
    entry.dwSize = cProcessEntrySize;
    for (BOOL more = Platform().Process32First(snapshot.Get(), &entry); more;
         more = Platform().Process32Next(snapshot.Get(), &entry))
        if (!visit(entry.th32ProcessID,
                   TextFromAnsi(std::string_view(entry.szExeFile,
                                                 strnlen(entry.szExeFile, MAX_PATH)))))
            break;
    return true;
}

// The executables of the system's process list as it names them (a bare
// name on NT, a full path on 9x), by process identifier; Taken is false
// where there is no such list.
struct TListedNames {
    bool Taken = false;
    std::unordered_map<DWORD, std::string> Names;
};

TListedNames ListedNames() {
    TListedNames listed;
    listed.Taken = WalkProcessList([&](DWORD id, std::string name) {
        listed.Names.emplace(id, std::move(name));
        return true;
    });
    return listed;
}

// What AttachWindow works on: by process identifier, the first record of
// the inventory being built with that identifier, so that each of some
// hundred windows finds its program without a scan of the list.
using TRecordsById = std::unordered_map<DWORD, TProcWinObj*>;

// The EnumWindows callback: the window joins its process's record.
BOOL CALLBACK AttachWindow(HWND window, LPARAM param) {
    try {
        auto& byId = *reinterpret_cast<TRecordsById*>(param);
        DWORD processId = 0;
        Platform().GetWindowThreadProcessId(window, &processId);
        auto found = byId.find(processId);
        if (found != byId.end())
            found->second->FWindows.Add(
                HexKey(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window))), window);
        return TRUE;
    } catch (...) {
        gAttachError = std::current_exception();
        return FALSE;
    }
}

} // namespace

void InitInventoryPlatform() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = cVersionInfoSize;
    Platform().GetVersionExA(&info); // on failure the id stays 0: the 9x family
    IsWinNT = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    gHasProcessFlags = false;
    if (!IsWinNT)
        if (HMODULE kernel = Platform().GetModuleHandleA("Kernel32"))
            gHasProcessFlags = Platform().GetProcAddress(kernel, "GetProcessFlags") != nullptr;
}

bool IsServiceProcess(DWORD processId) {
    if (!gHasProcessFlags)
        throw TError("The IsServiceProcess function can only be used under Windows 9x");
    return (Platform().GetProcessFlags(processId) & cServiceProcessFlag) != 0;
}

void ListProcessesToolHelp(TProgramInventory& inventory) {
    WalkProcessList([&](DWORD id, std::string name) {
        if (!IsServiceProcess(id)) Append(inventory, id, std::move(name));
        return true;
    });
}

void ListProcessesPsapi(TProgramInventory& inventory) {
    // Loaded at every build and never freed: the calls below go to it for
    // the rest of the run.
    HMODULE psapi = Platform().LoadLibraryA("psapi.dll");
    if (reinterpret_cast<ULONG_PTR>(psapi) <= cLoadLibraryFailure)
        throw TError("PSAPI.DLL: " + SysErrorMessage(Platform().GetLastError()));
    for (const char* name : {"EnumProcessModules", "EnumProcesses", "GetModuleFileNameExW"})
        if (!Platform().GetProcAddress(psapi, name))
            throw TError(Format("Function %s not found in PSAPI.DLL ", name));

    // The first call tells how many identifiers there are, up to the
    // array's 1024; the second fills an array of exactly that many.
    std::vector<DWORD> ids(cMaxProcesses);
    DWORD bytes = 0;
    if (!Platform().EnumProcesses(ids.data(), cMaxProcesses * sizeof(DWORD), &bytes)) return;
    DWORD count = bytes / sizeof(DWORD);
    if (count > cMaxProcesses) count = cMaxProcesses;
    ids.resize(count);
    if (!Platform().EnumProcesses(ids.data(), count * sizeof(DWORD), &bytes)) return;

    for (DWORD id : ids) {
        TKernelHandle process(Platform().OpenProcess(cProcessAllAccess, FALSE, id));
        if (!process) {
            // Refused, not gone: listed as out of reach, its path read later
            // if it owns a window.
            if (Platform().GetLastError() != ERROR_INVALID_PARAMETER)
                AppendOutOfReach(inventory, id);
            continue;
        }
        std::string path;
        if (ProcessExePath(process.Get(), path)) Append(inventory, id, std::move(path));
    }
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

void BuildInventory(TProgramInventory& inventory, TProgramInventory* windowless) {
    inventory.Clear();
    if (windowless) windowless->Clear();
    if (IsWinNT)
        ListProcessesPsapi(inventory);
    else
        ListProcessesToolHelp(inventory);

    TRecordsById byId;
    for (auto& entry : inventory)
        if (entry.Value) byId.emplace(entry.Value->FProcessID, entry.Value.get());
    gAttachError = nullptr;
    Platform().EnumWindows(AttachWindow, reinterpret_cast<LPARAM>(&byId));
    if (gAttachError) std::rethrow_exception(std::exchange(gAttachError, nullptr));

    for (int i = inventory.Count() - 1; i >= 0; --i)
        if (!inventory.Value(i) || inventory.Value(i)->FWindows.Empty()) {
            if (windowless && inventory.Value(i))
                windowless->Add(inventory[i], std::move(inventory.Value(i)));
            inventory.Delete(i);
        }
    ReadOutOfReach(inventory);
}

std::vector<DWORD> RunningProcessIds() {
    std::vector<DWORD> ids;
    if (IsWinNT) {
        ids.resize(cMaxProcesses);
        DWORD bytes = 0;
        if (!Platform().EnumProcesses(ids.data(), cMaxProcesses * sizeof(DWORD), &bytes))
            bytes = 0;
        ids.resize(std::min<DWORD>(bytes / sizeof(DWORD), cMaxProcesses));
        return ids;
    }
    for (const auto& listed : ListedNames().Names) ids.push_back(listed.first);
    return ids;
}

bool StillRuns(const TProcWinObj& record) {
    if (!IsWinNT) {
        // The 9x family's process list names each process's executable.
        const TListedNames listed = ListedNames();
        auto found = listed.Names.find(record.FProcessID);
        return found != listed.Names.end() &&
               SameText(FileNamePart(found->second), FileNamePart(record.FExePath));
    }
    std::string path;
    switch (ReadWithLessAccess(record.FProcessID, path)) {
    case lrEnded:
        return false;
    case lrRefused:
        return true; // refused, so it is there
    case lrRead:
        break;
    }
    return record.FExePath.empty() || path == record.FExePath;
}

void KeepSamePrograms(std::vector<TOpenedProgram>& opened) {
    if (IsWinNT) {
        std::erase_if(opened, [](const TOpenedProgram& program) {
            std::string path;
            return !ProcessExePath(program.Process.Get(), path) ||
                   path != program.Record->FExePath;
        });
        return;
    }
    // The snapshot is taken while every handle is open.
    const TListedNames listed = ListedNames();
    std::erase_if(opened, [&listed](const TOpenedProgram& program) {
        auto found = listed.Names.find(program.Record->FProcessID);
        return found == listed.Names.end() || found->second != program.Record->FExePath;
    });
}
