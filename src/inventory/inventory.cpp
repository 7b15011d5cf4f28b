// Listing: what runs now, one record per process that owns a top-level
// window, in the order the system lists the processes.
#include "inventory/inventory.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/allfuncs.h"
#include "framework/error.h"
#include "inventory/proclist.h"
#include "platform/bitness.h"
#include "platform/handles.h"
#include "platform/text.h"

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
constexpr DWORD cProcessEntrySizeW = sizeof(void*) == 4 ? 556 : 568;
static_assert(sizeof(OSVERSIONINFOA) == cVersionInfoSize);
static_assert(sizeof(PROCESSENTRY32) == cProcessEntrySize);
static_assert(sizeof(PROCESSENTRY32W) == cProcessEntrySizeW);

constexpr DWORD cServiceProcessFlag = 0x100;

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

} // namespace

namespace {

// A snapshot entry's name, in the program's own text: the NT family's
// entry holds UTF-16, the 9x family's the code page. The system fills the
// whole field, with no NUL where the name takes it all.
std::string EntryName(const PROCESSENTRY32& entry) {
    return TextFromAnsi(std::string_view(entry.szExeFile, strnlen(entry.szExeFile, MAX_PATH)));
}
std::string EntryName(const PROCESSENTRY32W& entry) {
    return Utf8Text(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
}

template <class TEntry>
void WalkEntries(HANDLE snapshot, BOOL (TPlatform::*first)(HANDLE, TEntry*),
                 BOOL (TPlatform::*next)(HANDLE, TEntry*), DWORD size,
                 const std::function<bool(DWORD id, std::string name)>& visit) {
    TPlatform& os = Platform();
    TEntry entry{};
    entry.dwSize = size;
    for (BOOL more = (os.*first)(snapshot, &entry); more; more = (os.*next)(snapshot, &entry))
        if (!visit(entry.th32ProcessID, EntryName(entry))) return;
}

} // namespace

bool WalkProcessList(const std::function<bool(DWORD id, std::string name)>& visit) {
    TKernelHandle snapshot(Platform().CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    if (IsWinNT)
        WalkEntries(snapshot.Get(), &TPlatform::Process32FirstW, &TPlatform::Process32NextW,
                    cProcessEntrySizeW, visit);
    else
        WalkEntries(snapshot.Get(), &TPlatform::Process32First, &TPlatform::Process32Next,
                    cProcessEntrySize, visit);
    return true;
}

TListedNames ListedNames() {
    TListedNames listed;
    listed.Taken = WalkProcessList([&](DWORD id, std::string name) {
        listed.Names.emplace(id, std::move(name));
        return true;
    });
    return listed;
}

namespace {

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

namespace {

[[noreturn]] void ThrowNoList(DWORD error) {
    throw TNoProcessList("Vantrel could not list the running programs: " +
                         SysErrorMessage(error));
}

// The room of the first EnumProcesses call, which holds the list of any
// desktop; a terminal server's may need a few doublings.
constexpr DWORD cFirstProcessRoom = 1024;
// No system runs this many processes (4 MB of identifiers): a list that
// still fills it is not the system's, and is no answer.
constexpr DWORD cMostProcessRoom = 1u << 20;

} // namespace

DWORD EnumProcessIds(std::vector<DWORD>& ids) {
    for (DWORD room = cFirstProcessRoom; room <= cMostProcessRoom; room *= 2) {
        ids.resize(room);
        DWORD bytes = 0;
        if (!Platform().EnumProcesses(ids.data(), room * sizeof(DWORD), &bytes)) {
            ids.clear();
            // A failure that names no error is a failure all the same.
            const DWORD error = Platform().GetLastError();
            return error ? error : ERROR_GEN_FAILURE;
        }
        const DWORD count = std::min<DWORD>(bytes / sizeof(DWORD), room);
        if (count < room) {
            ids.resize(count);
            return ERROR_SUCCESS;
        }
    }
    ids.clear();
    return ERROR_INSUFFICIENT_BUFFER;
}

void ListProcessesToolHelp(TProgramInventory& inventory) {
    const bool listed = WalkProcessList([&](DWORD id, std::string name) {
        if (!IsServiceProcess(id)) Append(inventory, id, std::move(name));
        return true;
    });
    if (!listed) ThrowNoList(Platform().GetLastError());
}

void ListProcessesPsapi(TProgramInventory& inventory) {
    // Loaded at every build and never freed: the calls below go to it for
    // the rest of the run.
    HMODULE psapi = LoadPsapi();
    if (reinterpret_cast<ULONG_PTR>(psapi) <= cLoadLibraryFailure)
        throw TError("PSAPI.DLL: " + SysErrorMessage(Platform().GetLastError()));
    for (const char* name : {"EnumProcessModules", "EnumProcesses", "GetModuleFileNameExW"})
        if (!Platform().GetProcAddress(psapi, name))
            throw TError(Format("Function %s not found in PSAPI.DLL ", name));

    std::vector<DWORD> ids;
    if (const DWORD error = EnumProcessIds(ids)) ThrowNoList(error);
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
        if (!ProcessExePath(process.Get(), path)) continue;
        Append(inventory, id, std::move(path));
        inventory.Value(inventory.Count() - 1)->FCreated = CreationTime(process.Get());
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
