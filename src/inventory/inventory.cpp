#include "inventory/inventory.h"

#include <cstring>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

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

// The system's message for an error code, without the line break and full
// stop the message table ends with.
std::string SysErrorMessage(DWORD code) {
    char text[256];
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 &&
           (static_cast<unsigned char>(text[length - 1]) <= ' ' || text[length - 1] == '.'))
        --length;
    return std::string(text, length);
}

void Append(TProgramInventory& inventory, DWORD processId, std::string path) {
    inventory.Add(HexKey(processId), std::make_unique<TProcWinObj>(processId, std::move(path)));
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

// Walks a process snapshot, calling visit(id, path) for each entry until
// it returns false.
template <typename TVisit> void WalkProcessSnapshot(TVisit visit) {
    TKernelHandle snapshot(Platform().CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32 entry{};
    entry.dwSize = cProcessEntrySize;
    for (BOOL more = Platform().Process32First(snapshot.Get(), &entry); more;
         more = Platform().Process32Next(snapshot.Get(), &entry))
        if (!visit(entry.th32ProcessID,
                   std::string(entry.szExeFile, strnlen(entry.szExeFile, MAX_PATH))))
            return;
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
    WalkProcessSnapshot([&inventory](DWORD id, std::string path) {
        if (!IsServiceProcess(id)) Append(inventory, id, std::move(path));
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
        if (!process) continue;
        std::string path;
        if (ProcessExePath(process.Get(), path)) Append(inventory, id, std::move(path));
    }
}

void BuildInventory(TProgramInventory& inventory) {
    inventory.Clear();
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
        if (!inventory.Value(i) || inventory.Value(i)->FWindows.Empty()) inventory.Delete(i);
}

bool IsSameProgram(HANDLE process, const TProcWinObj& record) {
    if (IsWinNT) {
        std::string path;
        return ProcessExePath(process, path) && path == record.FExePath;
    }
    // The 9x family reads no path from a handle; a snapshot taken while the
    // handle is open lists the process under the same identifier.
    bool same = false;
    WalkProcessSnapshot([&record, &same](DWORD id, const std::string& path) {
        if (id != record.FProcessID) return true;
        same = path == record.FExePath;
        return false;
    });
    return same;
}
