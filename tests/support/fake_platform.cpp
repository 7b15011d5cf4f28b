/*
 * Answers system calls from lists that a test fills in, such as Processes, Windows, Files and
 * Monitors. A handle made by NewHandle is a key into FHandles, whose record says what kind it is
 * and which process or file it stands for. Later calls look the record up with Find and then
 * search Processes by id again, so a process taken out between two calls is gone for the second.
 * Flags on a process and sets such as MissingFunctions make single calls fail, mostly with the
 * reason in FLastError. Several calls pass on to TPlatform where the test has set up nothing for
 * them.
 */
#include "fake_platform.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <functional>

#include "framework/strlist.h"
#include "platform/text.h"

namespace {

// Stand-ins for modules and bound functions; nothing calls through them.
const HMODULE cKernel32 = reinterpret_cast<HMODULE>(0x7B000000);
// Must differ from cKernel32: GetProcAddress compares the two to decide whether HasProcessFlags
// applies.
const HMODULE cPsapi = reinterpret_cast<HMODULE>(0x7C000000);
// Module number i of a process is this plus 0x10000 * i, so the third is 0x00420000.
// GetModuleFileNameExW accepts the first alone.
const ULONG_PTR cFirstModule = 0x00400000;

// Gives GetProcAddress a non-null address to return, the same one whatever name was asked for.
void BoundFunction() {}

} // namespace

// Returns the entry in Processes itself, not a copy, so the pointer must not be kept across a
// change to the list. The first entry wins if two share an id.
TFakeProcess* TFakePlatform::Process(DWORD id) {
    for (TFakeProcess& p : Processes)
        if (p.Id == id) return &p;
    return nullptr;
}

// Null for a handle that is not in Windows. The window calls below turn that into FALSE, 0 or
// null, so taking an entry out of Windows is how a test makes a window go away.
TFakeWindow* TFakePlatform::Window(HWND window) {
    for (TFakeWindow& w : Windows)
        if (w.Handle == window) return &w;
    return nullptr;
}

// Values go up by 4 and are not handed out again after a close, so a stale handle fails in Find
// instead of reaching a newer object.
HANDLE TFakePlatform::NewHandle(THandle info) {
    auto handle = reinterpret_cast<HANDLE>(FNextHandle);
    FNextHandle += 4;
    FHandles[handle] = std::move(info);
    ++Opened;
    return handle;
}

// A handle of another kind counts as unknown, so a file handle given to a process call fails
// there. The pointer is to the stored record: a change to its Position through it is kept for the
// next call.
TFakePlatform::THandle* TFakePlatform::Find(HANDLE handle, THandle::TKind kind) {
    auto it = FHandles.find(handle);
    return it != FHandles.end() && it->second.Kind == kind ? &it->second : nullptr;
}

// Returns FALSE so that a caller can fail in one statement. Calls that return a DWORD or UINT use
// it too, since FALSE becomes the 0 that means failure for them; those that fail with
// INVALID_HANDLE_VALUE need a return of their own.
BOOL TFakePlatform::Fail(DWORD error) {
    FLastError = error;
    return FALSE;
}

// The size must match exactly, so a caller that passes the longer OSVERSIONINFOEXA is refused.
// Fields other than the platform and the major version keep what the caller had in them.
BOOL TFakePlatform::GetVersionExA(OSVERSIONINFOA* info) {
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    info->dwPlatformId = PlatformId;
    info->dwMajorVersion = MajorVersion;
    return TRUE;
}

// The name is joined to the log entry before it is compared, so it must not be null here.
HMODULE TFakePlatform::GetModuleHandleA(LPCSTR name) {
    Calls.push_back(std::string("GetModuleHandleA ") + name);
    if (SameText(name, "Kernel32") || SameText(name, "kernel32.dll")) return cKernel32;
    return TPlatform::GetModuleHandleA(name);
}

HMODULE TFakePlatform::LoadLibraryA(LPCSTR name) {
    Calls.push_back(std::string("LoadLibraryA ") + name);
    const std::string file = name;
    const size_t slash = file.find_last_of('\\');
    // Compares what follows the last backslash, so "psapi.dll" and "C:\Windows\System32\psapi.dll"
    // both reach the switches below. Other libraries are really loaded.
    if (!SameText(file.substr(slash == std::string::npos ? 0 : slash + 1), "psapi.dll"))
        return TPlatform::LoadLibraryA(name);
    // By full path: only where the system folder holds it.
    if (slash != std::string::npos && !PsapiInSystemFolder) {
        // This failure has a fixed error; PsapiError is kept for a library that is found but does
        // not load.
        FLastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    // A bare name depends on PsapiLoads alone, while a full path has to pass the folder check
    // above as well.
    if (PsapiLoads) return cPsapi;
    FLastError = PsapiError;
    return nullptr;
}

FARPROC TFakePlatform::GetProcAddress(HMODULE module, LPCSTR name) {
    // Real modules get a real lookup, and it is left out of Calls.
    if (module != cKernel32 && module != cPsapi) return TPlatform::GetProcAddress(module, name);
    Calls.push_back(std::string("GetProcAddress ") + name);
    bool missing =
        MissingFunctions.count(name) != 0 ||
        (module == cKernel32 && std::strcmp(name, "GetProcessFlags") == 0 && !HasProcessFlags);
    if (missing) {
        FLastError = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(&BoundFunction);
}

HANDLE TFakePlatform::CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    if (!HasToolHelp || flags != TH32CS_SNAPPROCESS) {
        FLastError = ERROR_NOT_SUPPORTED;
        return INVALID_HANDLE_VALUE;
    }
    // The record holds a position and no copy of the list. A walk reads Processes as it stands at
    // each step, so a change made halfway through shows in the rest of it.
    return NewHandle(THandle(THandle::hkSnapshot));
}

// The step shared by both kinds of entry: checks the handle and the caller's dwSize, then moves
// the snapshot on. With processes 4, 8 and 12 and 8 hidden, the calls give 4, then 12, then
// ERROR_NO_MORE_FILES.
const TFakeProcess* TFakePlatform::NextEntry(THandle* snapshot, DWORD size, DWORD expected) {
    if (!snapshot || size != expected) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Hidden processes are skipped before the end is tested, so a hidden last process ends the
    // walk properly and does not index past the list.
    while (snapshot->Position < Processes.size() &&
           HideFromToolHelp.count(Processes[snapshot->Position].Id))
        ++snapshot->Position;
    if (snapshot->Position >= Processes.size()) {
        Fail(ERROR_NO_MORE_FILES);
        return nullptr;
    }
    // The position moves past the entry handed out, which is what makes the next call go on from
    // there.
    return &Processes[snapshot->Position++];
}

// Sets the two ids and the name; the other fields keep the caller's values.
BOOL TFakePlatform::FillEntry(THandle* snapshot, PROCESSENTRY32* entry) {
    const TFakeProcess* p = NextEntry(snapshot, entry->dwSize, sizeof(PROCESSENTRY32));
    if (!p) return FALSE;
    entry->th32ProcessID = p->Id;
    entry->th32ParentProcessID = p->ParentId;
    // The system fills the whole field; no NUL when the name takes it all.
    // ExePath is in UTF-8, as Vantrel keeps it; the A entry gives the code
    // page.
    const std::string ansi = AnsiText(p->ExePath);
    // Cleared first because callers reuse one entry for the whole walk: a short name after a long
    // one would otherwise keep the tail of the old one.
    std::memset(entry->szExeFile, 0, sizeof entry->szExeFile);
    std::memcpy(entry->szExeFile, ansi.data(), std::min(ansi.size(), sizeof entry->szExeFile));
    return TRUE;
}

// The wide twin. Sizes here count characters where the other form counts bytes, hence std::size
// and not sizeof.
BOOL TFakePlatform::FillEntry(THandle* snapshot, PROCESSENTRY32W* entry) {
    const TFakeProcess* p = NextEntry(snapshot, entry->dwSize, sizeof(PROCESSENTRY32W));
    if (!p) return FALSE;
    entry->th32ProcessID = p->Id;
    entry->th32ParentProcessID = p->ParentId;
    const std::wstring wide = WideText(p->ExePath);
    std::wmemset(entry->szExeFile, 0, std::size(entry->szExeFile));
    // The copy adds no null. A shorter name ends at the zeros set above, and one that fills the
    // field has no end mark.
    wide.copy(entry->szExeFile, std::min(wide.size(), std::size(entry->szExeFile)));
    return TRUE;
}

// Rewinds, so one snapshot can be walked more than once. A bad handle goes on as null and is
// refused in NextEntry.
BOOL TFakePlatform::Process32First(HANDLE snapshot, PROCESSENTRY32* entry) {
    THandle* s = Find(snapshot, THandle::hkSnapshot);
    if (s) s->Position = 0;
    return FillEntry(s, entry);
}

BOOL TFakePlatform::Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) {
    return FillEntry(Find(snapshot, THandle::hkSnapshot), entry);
}

BOOL TFakePlatform::Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    THandle* s = Find(snapshot, THandle::hkSnapshot);
    if (s) s->Position = 0;
    return FillEntry(s, entry);
}

BOOL TFakePlatform::Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    return FillEntry(Find(snapshot, THandle::hkSnapshot), entry);
}

// Gives 0x0108 for a service, 0x0008 for another process and 0 for an unknown id.
DWORD TFakePlatform::GetProcessFlags(DWORD processId) {
    const TFakeProcess* p = Process(processId);
    // Other bits set too, so that only the service bit is seen to count.
    return p ? 0x0008 | (p->Service ? 0x0100 : 0) : 0;
}

// Lists the ids of Processes, or plays back IdLists, one list for each call, so that a test can
// let processes come and go between two calls without touching Processes.
BOOL TFakePlatform::EnumProcesses(DWORD* ids, DWORD bytes, DWORD* bytesReturned) {
    std::vector<DWORD> list;
    if (IdLists.empty()) {
        for (const TFakeProcess& p : Processes)
            list.push_back(p.Id);
    } else {
        // The last list repeats once the others are used up: with two lists, calls one to four get
        // lists 0, 1, 1 and 1.
        list = IdLists[std::min<size_t>(FEnumCalls, IdLists.size() - 1)];
    }
    // FailingEnumCall counts from 1, and 0 makes no call fail, since the counter is raised before
    // the test. The failing call still uses up its place in IdLists.
    if (++FEnumCalls == FailingEnumCall) return Fail(ERROR_ACCESS_DENIED);
    // Fills whatever buffer it is given with ids 4, 8, 12 and so on, so a caller that enlarges its
    // buffer until some room is left over does not get there and needs a limit of its own.
    if (EnumFillsAll) {
        list.resize(bytes / sizeof(DWORD));
        for (size_t i = 0; i < list.size(); ++i)
            list[i] = static_cast<DWORD>(4 * (i + 1));
    }
    // Like the real call, it cuts a long list without failing and gives no sign of it beyond a
    // full buffer. A buffer of 10 bytes takes two ids and reports 8 bytes.
    DWORD count = std::min<DWORD>(bytes / sizeof(DWORD), list.size());
    // An empty list may have a null data pointer, which memcpy must not be given even for no
    // bytes.
    if (count) std::memcpy(ids, list.data(), count * sizeof(DWORD));
    *bytesReturned = count * sizeof(DWORD);
    return TRUE;
}

// CanOpen allows whatever access is asked for and CanQuery allows anything short of
// cProcessAllAccess. Reading memory needs CanRead on top of either.
HANDLE TFakePlatform::OpenProcess(DWORD access, BOOL, DWORD processId) {
    const TFakeProcess* p = Process(processId);
    const bool full = access == cProcessAllAccess;
    if (!p || !(p->CanOpen || (!full && p->CanQuery)) ||
        ((access & PROCESS_VM_READ) && !p->CanRead)) {
        // The two errors let a caller tell a process it may not open from one that has already
        // gone.
        FLastError = p ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    THandle info(THandle::hkProcess);
    info.ProcessId = processId;
    // Kept because EnumProcessModules, GetApplicationRestartSettings and ReadMemory check later
    // whether the handle was opened for reading memory.
    info.Access = access;
    return NewHandle(info);
}

HRESULT TFakePlatform::GetApplicationRestartSettings(HANDLE process, PWSTR commandLine,
                                                     DWORD* size, DWORD* flags) {
    Calls.push_back("GetApplicationRestartSettings");
    if (MissingFunctions.count("GetApplicationRestartSettings")) return E_NOTIMPL;
    THandle* h = Find(process, THandle::hkProcess);
    const TFakeProcess* p = h ? Process(h->ProcessId) : nullptr;
    // A handle that is unknown, or whose process has left Processes, gets this same answer.
    if (!p || !(h->Access & PROCESS_VM_READ)) return E_ACCESSDENIED;
    if (!p->Registered) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    // Counts characters with the null: "/restore" needs 9. A size of 8 is refused and changed to
    // 9, so the caller can come back with enough room; commandLine is not touched on that path.
    const DWORD needed = static_cast<DWORD>(p->RegisteredArguments.size() + 1);
    if (*size < needed) {
        *size = needed;
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(p->RegisteredArguments.begin(), p->RegisteredArguments.end(), commandLine);
    commandLine[needed - 1] = L'\0';
    *size = p->RegisteredSize >= 0 ? static_cast<DWORD>(p->RegisteredSize) : needed;
    // The flags are optional, while size must be given.
    if (flags) *flags = p->RestartFlags;
    return S_OK;
}

// The handle outlives its process, so a process taken out of Processes still has an exit code, 0.
// Exited gives the same result for one that is still listed, as when a process has ended but a
// snapshot shows it.
BOOL TFakePlatform::GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    THandle* h = Find(process, THandle::hkProcess);
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    *exitCode = Process(h->ProcessId) && !Exited.count(h->ProcessId) ? STILL_ACTIVE : 0;
    return TRUE;
}

BOOL TFakePlatform::EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes,
                                       DWORD* bytesNeeded) {
    THandle* h = Find(process, THandle::hkProcess);
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    // The module list is read from the process's memory.
    if (!(h->Access & PROCESS_VM_READ)) return Fail(ERROR_ACCESS_DENIED);
    const TFakeProcess* p = Process(h->ProcessId);
    // The error a reader gets when the process's memory can be read in part only, here also used
    // once the process is gone.
    if (!p || !p->ModulesReadable) return Fail(ERROR_PARTIAL_COPY);
    *bytesNeeded = ModuleCount * sizeof(HMODULE);
    // Writes the modules that fit and succeeds all the same. With three modules and room for two,
    // two are written and bytesNeeded still says three, which is how the caller learns of the
    // rest.
    for (DWORD i = 0; i < ModuleCount && (i + 1) * sizeof(HMODULE) <= bytes; ++i)
        modules[i] = reinterpret_cast<HMODULE>(cFirstModule + 0x10000 * i);
    return TRUE;
}

DWORD TFakePlatform::GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name, DWORD size) {
    THandle* h = Find(process, THandle::hkProcess);
    // A null module, which the real call takes to mean the program itself, is refused here.
    if (!h || reinterpret_cast<ULONG_PTR>(module) != cFirstModule)
        return Fail(ERROR_INVALID_HANDLE);
    const TFakeProcess* p = Process(h->ProcessId);
    if (!p || !p->FileNameReadable) return Fail(ERROR_PARTIAL_COPY);
    // A path longer than the buffer is cut to it, with its null, and the
    // call succeeds.
    if (size == 0) return 0;
    const std::wstring path = WideText(p->ExePath);
    // One place is kept for the null. A path of 10 characters with a size of 6 gives 5 characters
    // and returns 5, so a length of size - 1 is the caller's one hint of a cut.
    const DWORD length = std::min<DWORD>(static_cast<DWORD>(path.size()), size - 1);
    path.copy(name, length);
    name[length] = L'\0';
    return length;
}

// The size goes in as the room with the null and comes out as the length without it: a path of 10
// characters needs 11 and reports 10. On failure it is left as it was.
BOOL TFakePlatform::QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name,
                                               DWORD* size) {
    if (MissingFunctions.count("QueryFullProcessImageNameW")) return Fail(ERROR_PROC_NOT_FOUND);
    THandle* h = Find(process, THandle::hkProcess);
    if (!h || flags != 0) return Fail(ERROR_INVALID_PARAMETER);
    const TFakeProcess* p = Process(h->ProcessId);
    if (!p || !p->FullPathReadable) return Fail(ERROR_GEN_FAILURE);
    const std::wstring path = WideText(p->ExePath);
    // The path and its null must fit, or nothing is written.
    if (path.size() >= *size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    path.copy(name, path.size());
    name[path.size()] = L'\0';
    *size = static_cast<DWORD>(path.size());
    return TRUE;
}

BOOL TFakePlatform::IsWow64Process(HANDLE process, BOOL* wow64) {
    if (MissingFunctions.count("IsWow64Process")) return Fail(ERROR_PROC_NOT_FOUND);
    // Tested before Find, because the pseudo-handle of the own process was not made by NewHandle
    // and has no record.
    if (process == GetCurrentProcess()) {
        *wow64 = SelfWow64;
        return TRUE;
    }
    THandle* h = Find(process, THandle::hkProcess);
    const TFakeProcess* p = h ? Process(h->ProcessId) : nullptr;
    // On this path wow64 is not written, so a caller has to look at the result before it uses the
    // value.
    if (!p || p->Wow64Fails) return Fail(ERROR_ACCESS_DENIED);
    *wow64 = p->Wow64;
    return TRUE;
}

// The return value has two meanings. "C:\Windows\System32" has 19 characters: a size of 20 writes
// it and returns 19, while a size of 19 writes nothing and returns 20, the room needed with the
// null. A caller tells them apart by comparing the result with the size it passed.
UINT TFakePlatform::GetSystemDirectoryA(LPSTR buffer, UINT size) {
    if (SystemFolder.size() >= size) return static_cast<UINT>(SystemFolder.size() + 1);
    SystemFolder.copy(buffer, SystemFolder.size());
    buffer[SystemFolder.size()] = '\0';
    return static_cast<UINT>(SystemFolder.size());
}

UINT TFakePlatform::GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    // An empty folder is how a test makes this call fail outright, with 0, apart from the case of
    // a buffer that is too small.
    if (WindowsFolder.empty()) return Fail(ERROR_ACCESS_DENIED);
    if (WindowsFolder.size() >= size) return static_cast<UINT>(WindowsFolder.size() + 1);
    WindowsFolder.copy(buffer, WindowsFolder.size());
    buffer[WindowsFolder.size()] = '\0';
    return static_cast<UINT>(WindowsFolder.size());
}

// Tells two failures apart by their error: a function the system lacks, and a process that will
// not say. Neither writes critical.
BOOL TFakePlatform::IsProcessCritical(HANDLE process, BOOL* critical) {
    if (MissingFunctions.count("IsProcessCritical")) return Fail(ERROR_PROC_NOT_FOUND);
    THandle* h = Find(process, THandle::hkProcess);
    const TFakeProcess* p = h ? Process(h->ProcessId) : nullptr;
    if (!p || p->CriticalFails) return Fail(ERROR_ACCESS_DENIED);
    *critical = p->Critical;
    return TRUE;
}

BOOL TFakePlatform::GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit,
                                    FILETIME* kernel, FILETIME* user) {
    THandle* h = Find(process, THandle::hkProcess);
    const TFakeProcess* p = h ? Process(h->ProcessId) : nullptr;
    // Windows 9x does not support this call, so it fails there whatever the process allows.
    if (!p || !p->TimesReadable || PlatformId != VER_PLATFORM_WIN32_NT)
        return Fail(ERROR_ACCESS_DENIED);
    // Created is one 64-bit time, split into halves: 0x0000000200000001 gives low 1 and high 2.
    creation->dwLowDateTime = static_cast<DWORD>(p->Created);
    creation->dwHighDateTime = static_cast<DWORD>(p->Created >> 32);
    *exit = *kernel = *user = FILETIME{};
    return TRUE;
}

// A second close of the same handle finds no record and adds to BadCloses. Opened and Closed are
// equal once everything made by NewHandle has been released, so a test can find leaks and double
// closes by the counters.
BOOL TFakePlatform::CloseHandle(HANDLE handle) {
    if (FHandles.erase(handle) == 0) {
        ++BadCloses;
        return Fail(ERROR_INVALID_HANDLE);
    }
    ++Closed;
    return TRUE;
}

BOOL TFakePlatform::EnumWindows(WNDENUMPROC callback, LPARAM param) {
    // Walks a copy, because the callback may change Windows and that would break a loop over the
    // list itself. A window taken out during the walk is still passed to the callback, as a handle
    // that has just become stale.
    for (const TFakeWindow& w : std::vector<TFakeWindow>(Windows))
        if (!callback(w.Handle, param)) return FALSE;
    return TRUE;
}

DWORD TFakePlatform::GetWindowThreadProcessId(HWND window, DWORD* processId) {
    const TFakeWindow* w = Window(window);
    if (processId) *processId = w ? w->ProcessId : 0;
    if (!w) return 0;
    // A window with no thread set uses its process id as thread id, so the windows of one process
    // share a thread unless a test says otherwise.
    return w->ThreadId ? w->ThreadId : w->ProcessId;
}

BOOL TFakePlatform::EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM param) {
    // The copy has the same purpose as in EnumWindows, but the thread is looked up in the live
    // list. A window taken out during the walk therefore has thread 0 and no longer matches a real
    // thread id.
    for (const TFakeWindow& w : std::vector<TFakeWindow>(Windows))
        if (GetWindowThreadProcessId(w.Handle, nullptr) == threadId && !callback(w.Handle, param))
            return FALSE;
    return TRUE;
}

HWND TFakePlatform::GetWindow(HWND window, UINT relation) {
    const TFakeWindow* w = Window(window);
    // Owner is the one relation known here; others give null, the same as a window with no owner.
    return w && relation == GW_OWNER ? w->Owner : nullptr;
}

LONG TFakePlatform::GetWindowLongA(HWND window, int index) {
    const TFakeWindow* w = Window(window);
    if (!w) return 0;
    // An index other than the two styles gives 0 with no error set, just like a style that is
    // really 0.
    return index == GWL_STYLE ? w->Style : index == GWL_EXSTYLE ? w->ExStyle : 0;
}

BOOL TFakePlatform::IsHungAppWindow(HWND window) {
    const TFakeWindow* w = Window(window);
    return w && w->Hung;
}

BOOL TFakePlatform::IsWindow(HWND window) {
    return Window(window) != nullptr;
}

BOOL TFakePlatform::IsWindowVisible(HWND window) {
    // Counted before the lookup, so questions about unknown windows count too.
    ++VisibilityAsked;
    const TFakeWindow* w = Window(window);
    return w && w->Visible;
}

BOOL TFakePlatform::IsWindowEnabled(HWND window) {
    const TFakeWindow* w = Window(window);
    return w && w->Enabled;
}

HRESULT TFakePlatform::DwmGetWindowAttribute(HWND window, DWORD attribute, PVOID value,
                                             DWORD size) {
    // DWMWA_CLOAKED, the one attribute Vantrel asks; a DWORD.
    const TFakeWindow* w = Window(window);
    // Checked ahead of the arguments, so a missing function answers E_NOTIMPL even for a bad
    // window. Neither failure writes the value.
    if (MissingFunctions.count("DwmGetWindowAttribute")) return E_NOTIMPL;
    if (CloakQueryFails || !w || attribute != 14 || size != sizeof(DWORD)) return E_INVALIDARG;
    *static_cast<DWORD*>(value) = w->Cloaked ? 2 : 0; // 2: cloaked by the shell
    return S_OK;
}

// Opens listed files for reading and nothing else: a request to write or create fails as if the
// file were not there.
HANDLE TFakePlatform::CreateFileA(LPCSTR fileName, DWORD access, DWORD, SECURITY_ATTRIBUTES*,
                                  DWORD disposition, DWORD, HANDLE) {
    for (const auto& file : Files)
        if (SameText(file.first, fileName) && access == GENERIC_READ &&
            disposition == OPEN_EXISTING) {
            THandle info(THandle::hkFile);
            // Keeps the name as Files spells it, not as the caller did. ReadFile uses it as the
            // key, and another spelling would add a new empty file there.
            info.FileName = file.first;
            return NewHandle(info);
        }
    FLastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
}

BOOL TFakePlatform::ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, OVERLAPPED*) {
    THandle* h = Find(file, THandle::hkFile);
    *read = 0;
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (Pipes.count(h->FileName)) {
        // Where the system would wait for ever.
        Calls.push_back("ReadFile pipe " + h->FileName);
        return Fail(ERROR_BROKEN_PIPE);
    }
    const std::string& bytes = Files[h->FileName];
    // At the end, or past it after a seek, the call succeeds with 0 bytes read. In a file of 10
    // bytes at position 8, a read of 4 gives 2, and the next gives 0.
    if (h->Position < bytes.size()) {
        *read = static_cast<DWORD>(std::min<size_t>(toRead, bytes.size() - h->Position));
        std::memcpy(buffer, bytes.data() + h->Position, *read);
        h->Position += *read;
    }
    return TRUE;
}

// Lets a caller find out that a name is a pipe before it reads from it.
DWORD TFakePlatform::GetFileType(HANDLE file) {
    THandle* h = Find(file, THandle::hkFile);
    if (!h) {
        Fail(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    return Pipes.count(h->FileName) ? FILE_TYPE_PIPE : FILE_TYPE_DISK;
}

// Folders are not listed in Files; one exists if some file lies below it. With "C:\App\a.exe"
// listed, "C:\App" is a folder.
DWORD TFakePlatform::GetFileAttributesA(LPCSTR fileName) {
    std::string folder = fileName;
    // The closing backslash keeps half a name from matching: "C:\Ap" becomes "C:\Ap\", which does
    // not begin "C:\App\a.exe".
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    for (const auto& file : Files) {
        if (SameText(file.first, fileName)) return FILE_ATTRIBUTE_ARCHIVE;
        if (file.first.size() > folder.size() &&
            SameText(file.first.substr(0, folder.size()), folder))
            return FILE_ATTRIBUTE_DIRECTORY;
    }
    Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
}

// Finds one file by its full name, with no wildcards. The size, the time and the attributes are
// filled in, and the name fields stay empty.
HANDLE TFakePlatform::FindFirstFileA(LPCSTR fileName, WIN32_FIND_DATAA* data) {
    for (const auto& file : Files)
        if (SameText(file.first, fileName)) {
            *data = WIN32_FIND_DATAA{};
            data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
            // A file without an entry in FileTimes gets one here, with time 0.
            ULONGLONG size = file.second.size(), time = FileTimes[file.first];
            data->nFileSizeLow = static_cast<DWORD>(size);
            data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
            data->ftLastWriteTime.dwLowDateTime = static_cast<DWORD>(time);
            data->ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(time >> 32);
            return NewHandle(THandle(THandle::hkFind));
        }
    FLastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
}

BOOL TFakePlatform::FindClose(HANDLE find) {
    // A handle of another kind is left open. Null is passed in its place so that the mistake goes
    // down as a bad close.
    if (!Find(find, THandle::hkFind)) return CloseHandle(nullptr);
    return CloseHandle(find);
}

DWORD TFakePlatform::SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    THandle* h = Find(file, THandle::hkFile);
    // A bad handle counts from 0 here and is refused below, after the target has been worked out.
    LONGLONG base = method == FILE_CURRENT ? static_cast<LONGLONG>(h ? h->Position : 0)
                    : method == FILE_END ? static_cast<LONGLONG>(h ? Files[h->FileName].size() : 0)
                                         : 0;
    LONGLONG target = base + distance + (distanceHigh ? LONGLONG(*distanceHigh) << 32 : 0);
    // A target before the start is refused and the position stays as it was. From the end of a
    // file of 10 bytes, -4 goes to 6 and -11 fails.
    if (!h || target < 0) {
        FLastError = h ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_HANDLE;
        return INVALID_SET_FILE_POINTER;
    }
    // A target past the end is accepted, as the system does; ReadFile then reads nothing.
    h->Position = static_cast<size_t>(target);
    if (distanceHigh) *distanceHigh = static_cast<LONG>(target >> 32);
    return static_cast<DWORD>(target);
}

// Monitors stand for themselves by their index.
constexpr ULONG_PTR cFirstMonitor = 0x6D000000;

const TFakeMonitor* TFakePlatform::Monitor(HMONITOR monitor) const {
    // The subtraction is unsigned, so a handle below the first, null included, wraps round to a
    // huge index and the one comparison below rejects it too.
    const ULONG_PTR index = reinterpret_cast<ULONG_PTR>(monitor) - cFirstMonitor;
    return index < Monitors.size() ? &Monitors[index] : nullptr;
}

HMONITOR TFakePlatform::MonitorFromRect(const RECT* rect, DWORD flags) {
    if (Monitors.empty()) return TPlatform::MonitorFromRect(rect, flags);
    if (MissingFunctions.count("MonitorFromRect")) return nullptr;
    // The one that holds most of the rectangle, else the nearest.
    size_t best = 0;
    // Starts below 0 so that the first monitor is taken even if the rectangle does not touch it.
    LONGLONG bestArea = -1, bestGap = LLONG_MAX;
    for (size_t i = 0; i < Monitors.size(); ++i) {
        const RECT& m = Monitors[i].Area;
        // Negative when the two lie apart, and then its size is the distance between them. For a
        // monitor from 0 to 1920 and a rectangle from 2000 to 2100 it is 1920 - 2000 = -80.
        const LONGLONG width = std::min<LONGLONG>(rect->right, m.right) -
                               std::max<LONGLONG>(rect->left, m.left);
        const LONGLONG height = std::min<LONGLONG>(rect->bottom, m.bottom) -
                                std::max<LONGLONG>(rect->top, m.top);
        const LONGLONG area = width > 0 && height > 0 ? width * height : 0;
        // Adds the distances across and down, so the rectangle above, if level with the monitor,
        // is 80 away. An overlap in one direction adds 0.
        const LONGLONG gap = std::max<LONGLONG>(0, -width) + std::max<LONGLONG>(0, -height);
        // The gap decides while no monitor has a share of the rectangle; from then on a larger
        // share alone wins. Equal monitors go to the earlier one.
        if (area > bestArea || (area == 0 && bestArea == 0 && gap < bestGap)) {
            best = i;
            bestArea = area;
            bestGap = gap;
        }
    }
    return reinterpret_cast<HMONITOR>(cFirstMonitor + best);
}

HMONITOR TFakePlatform::MonitorFromWindow(HWND window, DWORD flags) {
    if (Monitors.empty()) return TPlatform::MonitorFromWindow(window, flags);
    // The rectangle comes from the real window, not from Windows. If that call fails the zeros
    // stay, and the monitor nearest the origin is chosen.
    RECT r{};
    ::GetWindowRect(window, &r);
    return MonitorFromRect(&r, flags);
}

BOOL TFakePlatform::GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    if (Monitors.empty()) return TPlatform::GetMonitorInfoA(monitor, info);
    const TFakeMonitor* m = Monitor(monitor);
    // A larger structure such as MONITORINFOEXA passes, but its device name is not filled in.
    if (!m || info->cbSize < sizeof(MONITORINFO)) return Fail(ERROR_INVALID_PARAMETER);
    info->rcMonitor = m->Area;
    info->rcWork = m->Work;
    // The first monitor in the list is the primary one; SystemParametersInfoA takes its work area
    // from the same entry, so the two agree.
    info->dwFlags = m == &Monitors[0] ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

HRESULT TFakePlatform::GetDpiForMonitor(HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY) {
    if (Monitors.empty()) return TPlatform::GetDpiForMonitor(monitor, type, dpiX, dpiY);
    const TFakeMonitor* m = Monitor(monitor);
    if (!m) return E_INVALIDARG;
    // A Dpi of 0 plays a system that cannot give a monitor's resolution, which differs from an
    // unknown monitor by its error.
    if (!m->Dpi) return E_NOTIMPL;
    *dpiX = *dpiY = m->Dpi;
    return S_OK;
}

BOOL TFakePlatform::SystemParametersInfoA(UINT action, UINT param, PVOID value, UINT winIni) {
    if (Monitors.empty() || action != SPI_GETWORKAREA)
        return TPlatform::SystemParametersInfoA(action, param, value, winIni);
    *static_cast<RECT*>(value) = Monitors[0].Work;
    return TRUE;
}

BOOL TFakePlatform::OpenClipboard(HWND owner) {
    // Counts refused attempts as well, so a test can see how often a caller tried again while
    // ClipboardHeld was set.
    ++ClipboardTries;
    if (ClipboardHeld) return Fail(ERROR_ACCESS_DENIED);
    return TPlatform::OpenClipboard(owner);
}

BOOL TFakePlatform::OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
    THandle info(THandle::hkToken);
    // The own token is given no process id, and the token calls below read an id of 0 as Self.
    if (process != GetCurrentProcess()) {
        THandle* h = Find(process, THandle::hkProcess);
        const TFakeProcess* p = h ? Process(h->ProcessId) : nullptr;
        if (!p || !p->TokenReadable) return Fail(ERROR_ACCESS_DENIED);
        // For a token this field holds the user's name, from which GetTokenInformation makes the
        // SID.
        info.FileName = p->User;
        info.ProcessId = p->Id;
    }
    *token = NewHandle(info);
    return TRUE;
}

BOOL TFakePlatform::GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass,
                                        LPVOID info, DWORD length, DWORD* returned) {
    THandle* h = Find(token, THandle::hkToken);
    // Can be null with a good token, when its process has left Processes. The answers below then
    // fall back to 0 and do not fail.
    const TFakeProcess* p = !h ? nullptr : h->ProcessId ? Process(h->ProcessId) : &Self;
    const int asked = static_cast<int>(infoClass);
    if (h && (asked == 20 || asked == 29)) { // TokenElevation, TokenIsAppContainer
        // TokenClasses holds the classes the pretended system knows; leaving one out plays an
        // older Windows that refuses the question.
        if (!TokenClasses.count(asked)) return Fail(ERROR_INVALID_PARAMETER);
        if (length < sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
        *static_cast<DWORD*>(info) = p && (asked == 20 ? p->Elevated : p->AppContainer);
        *returned = sizeof(DWORD);
        return TRUE;
    }
    if (h && asked == 25) { // TokenIntegrityLevel: the label, then its SID S-1-16-RID
        if (!TokenClasses.count(asked)) return Fail(ERROR_INVALID_PARAMETER);
        // The SID takes 12 bytes: 8 for its head and 4 for its single sub-authority.
        const DWORD needed = sizeof(SID_AND_ATTRIBUTES) + 12;
        if (length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
        auto* bytes = static_cast<unsigned char*>(info);
        unsigned char* sid = bytes + sizeof(SID_AND_ATTRIBUTES);
        // Revision 1, one sub-authority, then the authority 16 as six bytes with the highest
        // first. The sub-authority after it is in the machine's own order, hence the separate
        // copy.
        const unsigned char head[8] = {1, 1, 0, 0, 0, 0, 0, 16};
        std::memcpy(sid, head, sizeof head);
        const DWORD rid = p ? p->Integrity : 0;
        std::memcpy(sid + 8, &rid, sizeof rid);
        // The pointer leads into the caller's own buffer, so the SID is good for as long as that
        // buffer stays in place.
        reinterpret_cast<SID_AND_ATTRIBUTES*>(bytes)->Sid = sid;
        reinterpret_cast<SID_AND_ATTRIBUTES*>(bytes)->Attributes = SE_GROUP_INTEGRITY;
        *returned = needed;
        return TRUE;
    }
    if (!h || infoClass != TokenUser) return Fail(ERROR_INVALID_PARAMETER);
    // S-1-5-21-N, N told apart by the user's name.
    const DWORD needed = sizeof(TOKEN_USER) + 16;
    if (length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* bytes = static_cast<unsigned char*>(info);
    unsigned char* sid = bytes + sizeof(TOKEN_USER);
    const unsigned char head[8] = {1, 2, 0, 0, 0, 0, 0, 5};
    std::memcpy(sid, head, sizeof head);
    // The same name gives the same number within one run, so two processes of one user compare
    // equal. The hash is cut to 32 bits, and the value should not be written into a test as a
    // constant.
    const DWORD rids[2] = {21, static_cast<DWORD>(std::hash<std::string>{}(h->FileName))};
    std::memcpy(sid + 8, rids, sizeof rids);
    reinterpret_cast<TOKEN_USER*>(bytes)->User.Sid = sid;
    reinterpret_cast<TOKEN_USER*>(bytes)->User.Attributes = 0;
    *returned = needed;
    return TRUE;
}

// FALSE means both "not restricted" and "failed"; the last error is set for a bad handle alone.
BOOL TFakePlatform::IsTokenRestricted(HANDLE token) {
    THandle* h = Find(token, THandle::hkToken);
    const TFakeProcess* p = !h ? nullptr : h->ProcessId ? Process(h->ProcessId) : &Self;
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    return p && p->Restricted;
}

namespace {

// The casts make these values negative, as a status of failure is; a caller that tests for less
// than 0 catches them.
constexpr LONG cStatusNotImplemented = static_cast<LONG>(0xC0000002);
constexpr LONG cStatusInvalidInfoClass = static_cast<LONG>(0xC0000003);
constexpr LONG cStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG cStatusInvalidHandle = static_cast<LONG>(0xC0000008);
constexpr LONG cStatusAccessDenied = static_cast<LONG>(0xC0000022);
// A warning by its top bits, not an error, yet still negative as a LONG, so it too reads as not
// successful.
constexpr LONG cStatusPartialCopy = static_cast<LONG>(0x8000000D);

} // namespace

LONG TFakePlatform::NtQueryInformationProcess(HANDLE process, ULONG infoClass, PVOID info,
                                              ULONG length, ULONG* returned) {
    // Comes before the handle check: a class the system does not know is refused whatever the
    // handle.
    if (!QueryClasses.count(infoClass)) return cStatusInvalidInfoClass;
    THandle* h = Find(process, THandle::hkProcess);
    const TFakeProcess* p = h ? Process(h->ProcessId) : nullptr;
    if (!p) return cStatusInvalidHandle;
    if (infoClass == 0) {
        // PROCESS_BASIC_INFORMATION of our own bitness: six pointer-sized
        // fields, PebBaseAddress the second.
        ULONG_PTR basic[6] = {0, static_cast<ULONG_PTR>(p->Peb), 1, 8, p->Id, 4};
        // The length must be exact, 24 bytes in a 32-bit build and 48 in a 64-bit one.
        if (length != sizeof basic) return cStatusInfoLengthMismatch;
        if (!p->Peb) return cStatusAccessDenied;
        std::memcpy(info, basic, sizeof basic);
        *returned = sizeof basic;
        return 0;
    }
    if (infoClass == 26) {
        // Passed on even when it is 0, the system's answer for a process that does not run under
        // WOW64, so the caller must test the value and not just the status.
        const ULONG_PTR peb = static_cast<ULONG_PTR>(p->Wow64Peb);
        if (length != sizeof peb) return cStatusInfoLengthMismatch;
        std::memcpy(info, &peb, sizeof peb);
        *returned = sizeof peb;
        return 0;
    }
    if (infoClass == 60) {
        // A UNICODE_STRING of the caller's layout, the text and its null
        // after it.
        struct TString {
            USHORT Length;
            USHORT MaximumLength;
            const wchar_t* Buffer;
        };
        const std::wstring& text = p->QueriedCommandLine;
        const ULONG bytes = static_cast<ULONG>(text.size() * sizeof(wchar_t));
        const ULONG needed = sizeof(TString) + bytes + sizeof(wchar_t);
        *returned = needed;
        // The size was stored before this test, so a caller can ask with a short buffer first and
        // then with enough. In a 64-bit build a text of 5 characters needs 16 + 10 + 2 = 28 bytes.
        if (length < needed) return cStatusInfoLengthMismatch;
        auto* answer = static_cast<unsigned char*>(info);
        auto* copy = reinterpret_cast<wchar_t*>(answer + sizeof(TString));
        std::memcpy(copy, text.c_str(), bytes + sizeof(wchar_t));
        // A QueriedLength of 0 or more replaces the true length in bytes, so that a test can hand
        // out a header that does not fit its text.
        const ULONG claimed = p->QueriedLength >= 0 ? p->QueriedLength : bytes;
        // Kept at least as large as the claimed length, so the header agrees with itself even when
        // the claim is wrong.
        const ULONG maximum = std::max<ULONG>(claimed, bytes + sizeof(wchar_t));
        TString head{static_cast<USHORT>(claimed), static_cast<USHORT>(maximum), copy};
        std::memcpy(answer, &head, sizeof head);
        return 0;
    }
    return cStatusInvalidInfoClass;
}

// The lookup behind both ReadProcessMemory and NtWow64ReadVirtualMemory64. Memory maps the start
// address of a block to its bytes, and addresses between blocks cannot be read.
bool TFakePlatform::ReadMemory(HANDLE process, ULONGLONG address, void* buffer, ULONGLONG size,
                               ULONGLONG* read) {
    *read = 0;
    // Refused reads count as well.
    ++MemoryReads;
    THandle* h = Find(process, THandle::hkProcess);
    const TFakeProcess* p = h ? Process(h->ProcessId) : nullptr;
    if (!p || !(h->Access & PROCESS_VM_READ)) {
        FLastError = ERROR_ACCESS_DENIED;
        return false;
    }
    // Finds the first block that starts above the address; the one before it is the only one that
    // can hold it. With blocks at 0x1000 and 0x2000, address 0x1008 finds 0x2000 and steps back to
    // 0x1000, offset 8.
    auto block = p->Memory.upper_bound(address);
    if (block == p->Memory.begin()) {
        FLastError = ERROR_NOACCESS;
        return false;
    }
    --block;
    const ULONGLONG offset = address - block->first;
    // The address lies in the gap after the block.
    if (offset >= block->second.size()) {
        FLastError = ERROR_NOACCESS;
        return false;
    }
    *read = std::min<ULONGLONG>(size, block->second.size() - offset);
    std::memcpy(buffer, block->second.data() + offset, static_cast<size_t>(*read));
    // A read stops at the end of its block, even if another follows directly. Asking for 16 bytes
    // at offset 8 of a 16-byte block copies 8 and fails, unless PartialReadsSucceed lets the short
    // read pass as a success that the caller must notice by the count.
    if (*read == size || p->PartialReadsSucceed) return true;
    FLastError = ERROR_PARTIAL_COPY;
    return false;
}

BOOL TFakePlatform::ReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size,
                                      SIZE_T* read) {
    // A local count, because ReadMemory writes through its pointer without a test while callers
    // here may pass null.
    ULONGLONG got = 0;
    const bool ok = ReadMemory(process, reinterpret_cast<ULONG_PTR>(address), buffer, size, &got);
    if (read) *read = static_cast<SIZE_T>(got);
    return ok;
}

LONG TFakePlatform::NtWow64QueryInformationProcess64(HANDLE process, ULONG infoClass, PVOID info,
                                                     ULONG length, ULONG* returned) {
    if (MissingFunctions.count("NtWow64QueryInformationProcess64")) return cStatusNotImplemented;
    if (infoClass != 0) return cStatusInvalidInfoClass;
    THandle* h = Find(process, THandle::hkProcess);
    const TFakeProcess* p = h ? Process(h->ProcessId) : nullptr;
    if (!p) return cStatusInvalidHandle;
    // The 64-bit PROCESS_BASIC_INFORMATION: 48 bytes, PebBaseAddress at 8.
    if (length != 48) return cStatusInfoLengthMismatch;
    // A process without a 64-bit block address refuses the question, where class 26 above would
    // answer 0.
    if (!p->Peb64) return cStatusAccessDenied;
    // The fields other than the address are left at 0, so a caller cannot take the process id from
    // here.
    std::memset(info, 0, 48);
    std::memcpy(static_cast<unsigned char*>(info) + 8, &p->Peb64, 8);
    *returned = 48;
    return 0;
}

LONG TFakePlatform::NtWow64ReadVirtualMemory64(HANDLE process, ULONGLONG address, PVOID buffer,
                                               ULONGLONG size, ULONGLONG* read) {
    if (MissingFunctions.count("NtWow64ReadVirtualMemory64")) return cStatusNotImplemented;
    ULONGLONG got = 0;
    // The address stays 64 bits wide, so a 32-bit build can reach blocks above 4 GB, which a
    // pointer in ReadProcessMemory could not name.
    const bool ok = ReadMemory(process, address, buffer, size, &got);
    if (read) *read = got;
    if (ok) return 0;
    // Tells a read that was cut short from one that got nothing; the count was stored above in
    // both cases.
    return got ? cStatusPartialCopy : cStatusAccessDenied;
}
