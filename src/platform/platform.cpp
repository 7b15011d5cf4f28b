/*
 * Carries out the program's system calls behind one replaceable object: Platform() hands out the
 * current TPlatform, which is the real one until a TPlatformScope puts another in its place. Calls
 * that exist on every Windows this runs on go straight to the API; the others are looked up by
 * name at their first use through BOUND and Bind, and give a failure value where the system lacks
 * them. Process creation, version, attribute and file-opening calls take the program's own text
 * and choose between the wide and the ANSI function by WideCalls(). Library loading goes through
 * the system folder first, both for the bound calls and for LoadSystemLibrary and LoadPsapi.
 * RunWithin stands apart: it runs a piece of work on a thread of its own and waits for it only so
 * long.
 */
#include "platform.h"

#include <memory>

#include "text.h"

namespace {

TPlatform gReal;
// Never null: it starts at gReal, and TPlatformScope only exchanges it for the address of a live
// object. It is one pointer for the whole process, so a scope opened on one thread changes what
// the others get from Platform().
TPlatform* gCurrent = &gReal;

// A folder the system names (GetSystemDirectoryA, GetWindowsDirectoryA),
// without a closing backslash; empty when it cannot be read.
std::string FolderOf(TPlatform& os, UINT (TPlatform::*read)(LPSTR, UINT)) {
    // Zeroed and sized for MAX_PATH characters and a null, 261 bytes. On success the returned
    // length leaves the null out, so 260 is the largest answer accepted below.
    char folder[MAX_PATH + 1] = {};
    UINT length = (os.*read)(folder, sizeof folder);
    // 0: failed; as large as the buffer or more: the size it would need.
    if (length == 0 || length >= sizeof folder) return "";
    std::string path = TextFromAnsi(std::string_view(folder, length));
    // Callers add their own backslash or test for one right after the folder's last character, as
    // InFolder does, so none may be left here. A root folder loses its backslash too: "C:\"
    // becomes "C:", and adding "\x.dll" makes a full path again.
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

// Loads by full path through the platform it is given, which lets Bind insist on the real one
// while LoadSystemLibrary follows the current one. Null when the folder cannot be read or the
// library does not load; it never falls back to a search by name.
HMODULE LoadFromSystemFolder(TPlatform& os, const char* name) {
    std::string folder = FolderOf(os, &TPlatform::GetSystemDirectoryA);
    // With an empty folder the path would become "\name", which Windows resolves against the root
    // of the current drive, a different place altogether.
    if (folder.empty()) return nullptr;
    return os.LoadLibraryA(AnsiText(folder + '\\' + name).c_str());
}

// Where Bind finds a function's module.
enum TBindFrom {
    bfLoaded, // a module every process of ours has loaded (kernel32, user32)
    // Loaded from the system folder by full path: a library of that name
    // beside Vantrel (a downloads folder) must not run in its place.
    bfSystemFolder,
    // psapi.dll: the system folder's, else by name (LoadPsapi).
    bfPsapi,
};

// The search by bare name comes second and only when the full path gave nothing, so where the
// system folder has the library, the loader's search order has no say in which copy runs.
HMODULE LoadPsapiThrough(TPlatform& os) {
    if (HMODULE module = LoadFromSystemFolder(os, "psapi.dll")) return module;
    return os.LoadLibraryA("psapi.dll");
}

// Binds a function by name once and keeps the answer, found or not. The
// real system's calls, whatever platform the program works through.
template <class TFunc> TFunc Bind(TFunc& slot, bool& tried, const char* module, const char* name,
                                  TBindFrom from) {
    // The tried flag is kept apart from the slot because a null slot has two meanings: not looked
    // up yet, or looked up and not found. Without it a missing function would be searched for, and
    // its library loaded, again at every call.
    if (!tried) {
        tried = true;
        // GetModuleHandleA loads nothing, so a module that is not in the process gives null and
        // the function counts as missing. The two loading routes use gReal and not Platform(): the
        // slot lasts as long as the process, and an address taken while a replacement was in force
        // would outlive it.
        HMODULE handle = from == bfLoaded        ? ::GetModuleHandleA(module)
                         : from == bfSystemFolder ? LoadFromSystemFolder(gReal, module)
                                                  : LoadPsapiThrough(gReal);
        // The module is never released, since the address kept in the slot is valid only while its
        // library stays loaded.
        if (handle) slot = reinterpret_cast<TFunc>(reinterpret_cast<void*>(::GetProcAddress(handle, name)));
    }
    return slot;
}

// Declares the statics at the place of use, so each wrapper has its own slot and its own flag, and
// leaves the result in a local named bound, null where the function is missing. It declares three
// names and can therefore stand only once in a scope; a function that needs two bindings puts one
// in an inner block, as the version calls do.
#define BOUND(type, module, name, from)                                                           \
    static type fn = nullptr;                                                                      \
    static bool tried = false;                                                                     \
    type bound = Bind(fn, tried, module, name, from)

using TSnapshot = HANDLE(WINAPI*)(DWORD, DWORD);
using TProcessWalk = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);
using TProcessWalkW = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32W*);
using TProcessFlags = DWORD(WINAPI*)(DWORD);
using TEnumProcesses = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using TEnumModules = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
using TModuleFileName = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);
using TShowAsync = BOOL(WINAPI*)(HWND, int);
using TFullImageName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, DWORD*);
using TIsWow64 = BOOL(WINAPI*)(HANDLE, BOOL*);
using TIsCritical = BOOL(WINAPI*)(HANDLE, BOOL*);
using TDwmAttribute = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
using TOpenToken = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE*);
using TTokenInfo = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, DWORD*);
using TTokenRestricted = BOOL(WINAPI*)(HANDLE);
using TIsHung = BOOL(WINAPI*)(HWND);
using TProcessTimes = BOOL(WINAPI*)(HANDLE, FILETIME*, FILETIME*, FILETIME*, FILETIME*);
using TRestartSettings = HRESULT(WINAPI*)(HANDLE, PWSTR, DWORD*, DWORD*);
using TVersionSize = DWORD(WINAPI*)(LPCSTR, DWORD*);
using TVersionInfo = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
using TVersionSizeW = DWORD(WINAPI*)(LPCWSTR, DWORD*);
using TVersionInfoW = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using TVersionQuery = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
using TQueryProcess = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, ULONG*);
using TReadMemory = BOOL(WINAPI*)(HANDLE, LPCVOID, LPVOID, SIZE_T, SIZE_T*);
using TReadMemory64 = LONG(WINAPI*)(HANDLE, ULONGLONG, PVOID, ULONGLONG, ULONGLONG*);
using TInitAttributes = BOOL(WINAPI*)(void*, DWORD, DWORD, SIZE_T*);
using TUpdateAttribute = BOOL(WINAPI*)(void*, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, SIZE_T*);
using TDeleteAttributes = void(WINAPI*)(void*);
using TShellWindow = HWND(WINAPI*)();
using TMonitorFromRect = HMONITOR(WINAPI*)(const RECT*, DWORD);
using TMonitorFromWindow = HMONITOR(WINAPI*)(HWND, DWORD);
using TMonitorInfo = BOOL(WINAPI*)(HMONITOR, MONITORINFO*);
using TMonitorDpi = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using TWindowStation = HWINSTA(WINAPI*)();
using TObjectInfo = BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, DWORD*);
using TSessionOf = BOOL(WINAPI*)(DWORD, DWORD*);
using TConsoleSession = DWORD(WINAPI*)();
using TEnumSessions = BOOL(WINAPI*)(HANDLE, DWORD, DWORD, WTS_SESSION_INFOW**, DWORD*);
using TSessionInfo = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
using TFreeMemory = void(WINAPI*)(PVOID);
using TUserToken = BOOL(WINAPI*)(ULONG, HANDLE*);
using TDuplicateToken = BOOL(WINAPI*)(HANDLE, DWORD, SECURITY_ATTRIBUTES*,
                                      SECURITY_IMPERSONATION_LEVEL, TOKEN_TYPE, HANDLE*);
using TSetTokenInfo = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD);
using TLookupPrivilege = BOOL(WINAPI*)(LPCSTR, LPCSTR, LUID*);
using TAdjustPrivileges = BOOL(WINAPI*)(HANDLE, BOOL, TOKEN_PRIVILEGES*, DWORD, TOKEN_PRIVILEGES*,
                                        DWORD*);
using TCreateEnvironment = BOOL(WINAPI*)(LPVOID*, HANDLE, BOOL);
using TDestroyEnvironment = BOOL(WINAPI*)(LPVOID);
using TCreateAsUser = BOOL(WINAPI*)(HANDLE, LPCWSTR, LPWSTR, SECURITY_ATTRIBUTES*,
                                    SECURITY_ATTRIBUTES*, BOOL, DWORD, LPVOID, LPCWSTR,
                                    STARTUPINFOW*, PROCESS_INFORMATION*);
using TPipeState = BOOL(WINAPI*)(HANDLE, DWORD*, DWORD*, DWORD*);
using THandleInfo = BOOL(WINAPI*)(HANDLE, DWORD, DWORD);

// What a call bound by name answers where the system lacks the function.
BOOL Missing() {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    // Returning the failure value lets a wrapper end in "bound ? bound(...) : Missing()". The
    // error is set anew at every call because Bind looks a name up only once: from the second call
    // on, no failed lookup would leave a code behind for GetLastError.
    return FALSE;
}

// What an ntdll call that is missing answers.
constexpr LONG cNotImplemented = static_cast<LONG>(0xC0000002); // STATUS_NOT_IMPLEMENTED

} // namespace

// Asks gCurrent at each call, so a reference kept from before a TPlatformScope began still leads
// to the earlier platform.
TPlatform& Platform() { return *gCurrent; }

namespace {

// The thread's entry for RunWithin. It takes ownership of the heap copy of the work first, so the
// copy is freed whether the work returns or throws. An exception must not leave this function:
// with nothing above it on the thread to catch it, the whole program would end.
DWORD WINAPI RunWork(LPVOID param) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(param));
    try {
        (*work)();
    } catch (...) {
        // Nobody is left to tell: the caller reads what work wrote.
    }
    return 0;
}

} // namespace

// True when the work has finished, false when the limit ran out first. In the second case the
// thread is not stopped and goes on with its work, so whatever the work touches must outlive this
// call: it should hold shared ownership of its results, not references to the caller's locals, and
// the caller may read them only after true.
bool RunWithin(DWORD limit, std::function<void()> work) {
    auto job = std::make_unique<std::function<void()>>(std::move(work));
    DWORD id = 0;
    // The thread owns the job from here; an empty stack size takes the
    // executable's default.
    HANDLE thread = ::CreateThread(nullptr, 0, RunWork, job.get(), 0, &id);
    // With no thread to be had, the work runs here on the caller's thread: the limit does not
    // apply, and an exception from it reaches the caller instead of being swallowed. The answer is
    // true because the work is over by the time it returns.
    if (!thread) {
        (*job)();
        return true;
    }
    // Given up only after the thread exists, so a failed start still frees the job here. The
    // thread may have finished and deleted it already; release() only forgets the pointer and does
    // not look at what it points to.
    job.release();
    // WAIT_TIMEOUT and a failed wait both count as not done. Closing the handle afterwards does
    // not end the thread.
    const bool done = ::WaitForSingleObject(thread, limit) == WAIT_OBJECT_0;
    ::CloseHandle(thread);
    return done;
}

// Remembers what was current and not simply gReal, so scopes nest: with A and then B opened,
// closing B brings A back, and closing A brings back the platform before it. They must close in
// the reverse order of opening, and the replacement must outlive its scope.
TPlatformScope::TPlatformScope(TPlatform& fake) : FPrevious(gCurrent) { gCurrent = &fake; }
TPlatformScope::~TPlatformScope() { gCurrent = FPrevious; }

BOOL TPlatform::GetVersionExA(OSVERSIONINFOA* info) { return ::GetVersionExA(info); }
HMODULE TPlatform::GetModuleHandleA(LPCSTR name) { return ::GetModuleHandleA(name); }
HMODULE TPlatform::LoadLibraryA(LPCSTR name) { return ::LoadLibraryA(name); }
FARPROC TPlatform::GetProcAddress(HMODULE module, LPCSTR name) {
    return ::GetProcAddress(module, name);
}
// Only meaningful right after the call that failed, since another system call in between may
// overwrite the code. FullImagePath relies on this to tell a buffer that is too small from a real
// failure.
DWORD TPlatform::GetLastError() { return ::GetLastError(); }

HANDLE TPlatform::CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    BOUND(TSnapshot, "kernel32.dll", "CreateToolhelp32Snapshot", bfLoaded);
    // INVALID_HANDLE_VALUE and not null, because that is how the real function reports failure; a
    // caller needs one test for a failed snapshot and a missing function alike.
    return bound ? bound(flags, processId) : INVALID_HANDLE_VALUE;
}
BOOL TPlatform::Process32First(HANDLE snapshot, PROCESSENTRY32* entry) {
    BOUND(TProcessWalk, "kernel32.dll", "Process32First", bfLoaded);
    return bound ? bound(snapshot, entry) : FALSE;
}
BOOL TPlatform::Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) {
    BOUND(TProcessWalk, "kernel32.dll", "Process32Next", bfLoaded);
    return bound ? bound(snapshot, entry) : FALSE;
}
BOOL TPlatform::Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    BOUND(TProcessWalkW, "kernel32.dll", "Process32FirstW", bfLoaded);
    return bound ? bound(snapshot, entry) : FALSE;
}
BOOL TPlatform::Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    BOUND(TProcessWalkW, "kernel32.dll", "Process32NextW", bfLoaded);
    return bound ? bound(snapshot, entry) : FALSE;
}
DWORD TPlatform::GetProcessFlags(DWORD processId) {
    BOUND(TProcessFlags, "kernel32.dll", "GetProcessFlags", bfLoaded);
    // 0 is also the real function's answer on failure, and reads as a process with no flags set.
    return bound ? bound(processId) : 0;
}

BOOL TPlatform::EnumProcesses(DWORD* ids, DWORD bytes, DWORD* bytesReturned) {
    BOUND(TEnumProcesses, "psapi.dll", "EnumProcesses", bfPsapi);
    return bound ? bound(ids, bytes, bytesReturned) : FALSE;
}
BOOL TPlatform::EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes,
                                   DWORD* bytesNeeded) {
    BOUND(TEnumModules, "psapi.dll", "EnumProcessModules", bfPsapi);
    return bound ? bound(process, modules, bytes, bytesNeeded) : FALSE;
}
// Returns the number of characters written, 0 on failure or where the function is missing. A name
// that does not fit is cut, so a count that fills the buffer has to be taken as possibly
// incomplete; ModuleFileName asks again with a larger buffer for that reason.
DWORD TPlatform::GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name, DWORD size) {
    BOUND(TModuleFileName, "psapi.dll", "GetModuleFileNameExW", bfPsapi);
    return bound ? bound(process, module, name, size) : 0;
}

// The size goes in as the buffer's room in characters and comes back as the length without the
// null. When the room is too small the call fails with ERROR_INSUFFICIENT_BUFFER, and the caller
// must set the size again before a second try.
BOOL TPlatform::QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name,
                                           DWORD* size) {
    BOUND(TFullImageName, "kernel32.dll", "QueryFullProcessImageNameW", bfLoaded);
    return bound ? bound(process, flags, name, size) : FALSE;
}
// FALSE covers both a failed call and a missing function, and the answer is not written in the
// second case. Callers that must tell them apart ask HasKernelFunction first: IsOwnBitness says
// yes where the function is missing and no where it fails.
BOOL TPlatform::IsWow64Process(HANDLE process, BOOL* wow64) {
    BOUND(TIsWow64, "kernel32.dll", "IsWow64Process", bfLoaded);
    return bound ? bound(process, wow64) : FALSE;
}
UINT TPlatform::GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return ::GetSystemDirectoryA(buffer, size);
}
UINT TPlatform::GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return ::GetWindowsDirectoryA(buffer, size);
}
// Where the function is missing, critical keeps the value the caller gave it, so it has to be set
// before the call or read only after TRUE.
BOOL TPlatform::IsProcessCritical(HANDLE process, BOOL* critical) {
    BOUND(TIsCritical, "kernel32.dll", "IsProcessCritical", bfLoaded);
    return bound ? bound(process, critical) : FALSE;
}

BOOL TPlatform::GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit,
                                FILETIME* kernel, FILETIME* user) {
    BOUND(TProcessTimes, "kernel32.dll", "GetProcessTimes", bfLoaded);
    return bound ? bound(process, creation, exit, kernel, user) : FALSE;
}

HRESULT TPlatform::GetApplicationRestartSettings(HANDLE process, PWSTR commandLine, DWORD* size,
                                                 DWORD* flags) {
    BOUND(TRestartSettings, "kernel32.dll", "GetApplicationRestartSettings", bfLoaded);
    // A failure code like any other to a caller that tests with FAILED; the buffer, size and flags
    // are left untouched.
    return bound ? bound(process, commandLine, size, flags) : E_NOTIMPL;
}

BOOL TPlatform::EnumWindows(WNDENUMPROC callback, LPARAM param) {
    return ::EnumWindows(callback, param);
}
DWORD TPlatform::GetWindowThreadProcessId(HWND window, DWORD* processId) {
    return ::GetWindowThreadProcessId(window, processId);
}
BOOL TPlatform::IsWindow(HWND window) { return ::IsWindow(window); }
BOOL TPlatform::IsWindowVisible(HWND window) { return ::IsWindowVisible(window); }
BOOL TPlatform::IsWindowEnabled(HWND window) { return ::IsWindowEnabled(window); }
HRESULT TPlatform::DwmGetWindowAttribute(HWND window, DWORD attribute, PVOID value, DWORD size) {
    BOUND(TDwmAttribute, "dwmapi.dll", "DwmGetWindowAttribute", bfSystemFolder);
    // The value is written only by the real call, so it must not be read unless the result is a
    // success. Without the library no window can be reported as cloaked.
    return bound ? bound(window, attribute, value, size) : E_NOTIMPL;
}
int TPlatform::GetClassNameA(HWND window, LPSTR name, int count) {
    return ::GetClassNameA(window, name, count);
}
LONG TPlatform::GetWindowLongA(HWND window, int index) { return ::GetWindowLongA(window, index); }
BOOL TPlatform::SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(window, after, x, y, cx, cy, flags);
}
// The return value tells whether the window answered in time; the answer itself goes into result.
// The two must not be mixed up, since 0 is a perfectly good answer to many messages.
LRESULT TPlatform::SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT flags, UINT timeout, PDWORD_PTR result) {
    return ::SendMessageTimeoutA(window, message, wParam, lParam, flags, timeout, result);
}
BOOL TPlatform::SendMessageCallbackA(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     SENDASYNCPROC callback, ULONG_PTR data) {
    return ::SendMessageCallbackA(window, message, wParam, lParam, callback, data);
}
BOOL TPlatform::EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM param) {
    return ::EnumThreadWindows(threadId, callback, param);
}
HWND TPlatform::GetWindow(HWND window, UINT relation) { return ::GetWindow(window, relation); }
BOOL TPlatform::IsHungAppWindow(HWND window) {
    BOUND(TIsHung, "user32.dll", "IsHungAppWindow", bfLoaded);
    // Where the system cannot tell, the window counts as one that still responds.
    return bound ? bound(window) : FALSE;
}

HWND TPlatform::GetDesktopWindow() { return ::GetDesktopWindow(); }
HWND TPlatform::FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR windowName) {
    return ::FindWindowExA(parent, after, className, windowName);
}
BOOL TPlatform::GetWindowRect(HWND window, RECT* rect) { return ::GetWindowRect(window, rect); }
BOOL TPlatform::InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    return ::InvalidateRect(window, rect, erase);
}

HMONITOR TPlatform::MonitorFromRect(const RECT* rect, DWORD flags) {
    BOUND(TMonitorFromRect, "user32.dll", "MonitorFromRect", bfLoaded);
    // Null reads as no monitor, the same answer the real function gives for a rectangle off every
    // screen when the flags ask for no default.
    return bound ? bound(rect, flags) : nullptr;
}
HMONITOR TPlatform::MonitorFromWindow(HWND window, DWORD flags) {
    BOUND(TMonitorFromWindow, "user32.dll", "MonitorFromWindow", bfLoaded);
    return bound ? bound(window, flags) : nullptr;
}
BOOL TPlatform::GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    BOUND(TMonitorInfo, "user32.dll", "GetMonitorInfoA", bfLoaded);
    return bound ? bound(monitor, info) : FALSE;
}
HRESULT TPlatform::GetDpiForMonitor(HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY) {
    BOUND(TMonitorDpi, "shcore.dll", "GetDpiForMonitor", bfSystemFolder);
    return bound ? bound(monitor, type, dpiX, dpiY) : E_NOTIMPL;
}
BOOL TPlatform::SystemParametersInfoA(UINT action, UINT param, PVOID value, UINT winIni) {
    return ::SystemParametersInfoA(action, param, value, winIni);
}

DWORD TPlatform::GetCurrentProcessId() { return ::GetCurrentProcessId(); }
// A pseudo handle that needs no closing. Its value equals INVALID_HANDLE_VALUE, so a TKernelHandle
// would take it for no handle at all; pass it on directly, as RunsUnderWow64 does.
HANDLE TPlatform::GetCurrentProcess() { return ::GetCurrentProcess(); }
HANDLE TPlatform::OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
    return ::OpenProcess(access, inherit, processId);
}
BOOL TPlatform::DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                                HANDLE* target, DWORD access, BOOL inherit, DWORD options) {
    return ::DuplicateHandle(sourceProcess, source, targetProcess, target, access, inherit,
                             options);
}
// The start address is one in the target process, not in ours, so code meant for our own bitness
// must not be started in a process of the other; IsOwnBitness answers that question. The returned
// thread handle is the caller's to close.
HANDLE TPlatform::CreateRemoteThread(HANDLE process, SECURITY_ATTRIBUTES* security,
                                     SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                                     DWORD flags, DWORD* threadId) {
    return ::CreateRemoteThread(process, security, stackSize, start, param, flags, threadId);
}
BOOL TPlatform::TerminateProcess(HANDLE process, UINT exitCode) {
    return ::TerminateProcess(process, exitCode);
}
BOOL TPlatform::GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    return ::GetExitCodeProcess(process, exitCode);
}
// On success the token is a new handle that the caller must close. On FALSE through a missing
// function nothing is written to it.
BOOL TPlatform::OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
    BOUND(TOpenToken, "advapi32.dll", "OpenProcessToken", bfSystemFolder);
    return bound ? bound(process, access, token) : FALSE;
}
BOOL TPlatform::GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                    DWORD length, DWORD* returned) {
    BOUND(TTokenInfo, "advapi32.dll", "GetTokenInformation", bfSystemFolder);
    return bound ? bound(token, infoClass, info, length, returned) : FALSE;
}
BOOL TPlatform::IsTokenRestricted(HANDLE token) {
    BOUND(TTokenRestricted, "advapi32.dll", "IsTokenRestricted", bfSystemFolder);
    return bound ? bound(token) : FALSE;
}
// Returns an NTSTATUS and not a BOOL: 0 is success and negative values are failures.
// cNotImplemented has its top bit set and is negative as a LONG, so a missing function fails the
// usual "status >= 0" test.
LONG TPlatform::NtQueryInformationProcess(HANDLE process, ULONG infoClass, PVOID info,
                                          ULONG length, ULONG* returned) {
    BOUND(TQueryProcess, "ntdll.dll", "NtQueryInformationProcess", bfLoaded);
    return bound ? bound(process, infoClass, info, length, returned) : cNotImplemented;
}
// Addresses here are as wide as our own pointers, so a 32-bit program cannot name memory above 4
// GB in a 64-bit process with it; the NtWow64 calls below take 64-bit addresses for that.
BOOL TPlatform::ReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size,
                                  SIZE_T* read) {
    BOUND(TReadMemory, "kernel32.dll", "ReadProcessMemory", bfLoaded);
    return bound ? bound(process, address, buffer, size, read) : FALSE;
}
// Exported by the 32-bit ntdll on 64-bit Windows, so elsewhere it answers cNotImplemented. The
// information it fills in has the 64-bit layout, with pointers 8 bytes wide, even though the
// caller is a 32-bit program.
LONG TPlatform::NtWow64QueryInformationProcess64(HANDLE process, ULONG infoClass, PVOID info,
                                                 ULONG length, ULONG* returned) {
    BOUND(TQueryProcess, "ntdll.dll", "NtWow64QueryInformationProcess64", bfLoaded);
    return bound ? bound(process, infoClass, info, length, returned) : cNotImplemented;
}
LONG TPlatform::NtWow64ReadVirtualMemory64(HANDLE process, ULONGLONG address, PVOID buffer,
                                           ULONGLONG size, ULONGLONG* read) {
    BOUND(TReadMemory64, "ntdll.dll", "NtWow64ReadVirtualMemory64", bfLoaded);
    return bound ? bound(process, address, buffer, size, read) : cNotImplemented;
}

// Starts a program from the program's own text by the wide or the ANSI route. Handles are not
// inherited, and the new process gets our environment. The attribute list takes effect only on the
// wide route. On success the process and thread handles in info belong to the caller.
BOOL TPlatform::CreateProcessA(LPCSTR application, LPSTR commandLine, DWORD flags, LPCSTR folder,
                               STARTUPINFOA* startup, void* attributes,
                               PROCESS_INFORMATION* info) {
    constexpr DWORD cExtendedStartup = 0x80000; // EXTENDED_STARTUPINFO_PRESENT
    if (!WideCalls()) {
        // Named copies keep the converted texts alive through the call, and give the command line
        // a buffer of its own. A null argument must stay null and not become an empty text: a null
        // application, for instance, tells the system to take the program from the command line.
        std::string ansiLine = commandLine ? AnsiText(commandLine) : std::string();
        std::string ansiApp = application ? AnsiText(application) : std::string();
        std::string ansiFolder = folder ? AnsiText(folder) : std::string();
        return ::CreateProcessA(application ? ansiApp.c_str() : nullptr,
                                commandLine ? &ansiLine[0] : nullptr, nullptr, nullptr, FALSE,
                                flags, nullptr, folder ? ansiFolder.c_str() : nullptr, startup,
                                info);
    }
    // STARTUPINFOEXW: the scalar fields keep their places, the texts stay
    // null, and the attribute list follows.
    struct {
        STARTUPINFOW Info;
        void* Attributes;
    } wide{};
    // The system tells the plain structure from the extended one by this size together with the
    // flag set below, so the two must change together: with attributes both speak of the extended
    // form, without them neither does.
    wide.Info.cb = attributes ? sizeof wide : sizeof wide.Info;
    // Only position, size, flags and show state are carried over. Another startup field that a
    // caller sets, such as the standard handles, reaches the ANSI route alone until it is copied
    // here too.
    wide.Info.dwX = startup->dwX;
    wide.Info.dwY = startup->dwY;
    wide.Info.dwXSize = startup->dwXSize;
    wide.Info.dwYSize = startup->dwYSize;
    wide.Info.dwFlags = startup->dwFlags;
    wide.Info.wShowWindow = startup->wShowWindow;
    wide.Attributes = attributes;
    if (attributes) flags |= cExtendedStartup;
    std::wstring wideLine = commandLine ? WideText(commandLine) : std::wstring();
    std::wstring wideApp = application ? WideText(application) : std::wstring();
    std::wstring wideFolder = folder ? WideText(folder) : std::wstring();
    // CreateProcessW may write into the command line while it parses it, so it is given the
    // writable local copy and never a constant text.
    return WIDE_FN("kernel32.dll", CreateProcessW)(
        application ? wideApp.c_str() : nullptr, commandLine ? &wideLine[0] : nullptr, nullptr,
        nullptr, FALSE, flags, nullptr, folder ? wideFolder.c_str() : nullptr, &wide.Info, info);
}
// Normally called twice: first with a null list, which returns FALSE but stores the bytes needed
// in size, then with a buffer of that size. Where the function is missing size is not touched, so
// a caller that started it at 0 can tell the two apart.
BOOL TPlatform::InitializeProcThreadAttributeList(void* list, DWORD count, DWORD flags,
                                                  SIZE_T* size) {
    BOUND(TInitAttributes, "kernel32.dll", "InitializeProcThreadAttributeList", bfLoaded);
    return bound ? bound(list, count, flags, size) : FALSE;
}
// The list keeps the pointer to value and not a copy, so the value must live until the list is
// deleted. The order is initialize, update, create the process, delete.
BOOL TPlatform::UpdateProcThreadAttribute(void* list, DWORD flags, DWORD_PTR attribute,
                                          PVOID value, SIZE_T size, PVOID previous,
                                          SIZE_T* returned) {
    BOUND(TUpdateAttribute, "kernel32.dll", "UpdateProcThreadAttribute", bfLoaded);
    return bound ? bound(list, flags, attribute, value, size, previous, returned) : FALSE;
}
void TPlatform::DeleteProcThreadAttributeList(void* list) {
    BOUND(TDeleteAttributes, "kernel32.dll", "DeleteProcThreadAttributeList", bfLoaded);
    if (bound) bound(list);
}
HWND TPlatform::GetShellWindow() {
    BOUND(TShellWindow, "user32.dll", "GetShellWindow", bfLoaded);
    return bound ? bound() : nullptr;
}

HWINSTA TPlatform::GetProcessWindowStation() {
    BOUND(TWindowStation, "user32.dll", "GetProcessWindowStation", bfLoaded);
    if (!bound) {
        // Sets the error before the null goes back, so that a missing function explains itself
        // through GetLastError like a failed one. A real handle from here is not the caller's to
        // close.
        Missing();
        return nullptr;
    }
    return bound();
}
BOOL TPlatform::GetUserObjectInformationA(HANDLE object, int index, PVOID info, DWORD length,
                                          DWORD* needed) {
    BOUND(TObjectInfo, "user32.dll", "GetUserObjectInformationA", bfLoaded);
    return bound ? bound(object, index, info, length, needed) : Missing();
}
BOOL TPlatform::ProcessIdToSessionId(DWORD processId, DWORD* sessionId) {
    BOUND(TSessionOf, "kernel32.dll", "ProcessIdToSessionId", bfLoaded);
    return bound ? bound(processId, sessionId) : Missing();
}
DWORD TPlatform::WTSGetActiveConsoleSessionId() {
    BOUND(TConsoleSession, "kernel32.dll", "WTSGetActiveConsoleSessionId", bfLoaded);
    if (!bound) {
        Missing();
        // The value the real function gives when no session is attached to the console. 0 would
        // not do, since it is the number of a real session.
        return 0xFFFFFFFF;
    }
    return bound();
}
// On success the array is allocated by the library and has to be given back through WTSFreeMemory,
// as does the buffer of WTSQuerySessionInformationW.
BOOL TPlatform::WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version,
                                      WTS_SESSION_INFOW** sessions, DWORD* count) {
    BOUND(TEnumSessions, "wtsapi32.dll", "WTSEnumerateSessionsW", bfSystemFolder);
    return bound ? bound(server, reserved, version, sessions, count) : Missing();
}
BOOL TPlatform::WTSQuerySessionInformationW(HANDLE server, DWORD sessionId,
                                            WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                            DWORD* bytes) {
    BOUND(TSessionInfo, "wtsapi32.dll", "WTSQuerySessionInformationW", bfSystemFolder);
    return bound ? bound(server, sessionId, infoClass, buffer, bytes) : Missing();
}
void TPlatform::WTSFreeMemory(PVOID memory) {
    BOUND(TFreeMemory, "wtsapi32.dll", "WTSFreeMemory", bfSystemFolder);
    if (bound) bound(memory);
}
// Answers only a caller running with the rights of the system itself, such as a service under
// LocalSystem; for others it fails. The token is a handle the caller must close.
BOOL TPlatform::WTSQueryUserToken(ULONG sessionId, HANDLE* token) {
    BOUND(TUserToken, "wtsapi32.dll", "WTSQueryUserToken", bfSystemFolder);
    return bound ? bound(sessionId, token) : Missing();
}
BOOL TPlatform::DuplicateTokenEx(HANDLE token, DWORD access, SECURITY_ATTRIBUTES* security,
                                 SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type,
                                 HANDLE* duplicate) {
    BOUND(TDuplicateToken, "advapi32.dll", "DuplicateTokenEx", bfSystemFolder);
    return bound ? bound(token, access, security, level, type, duplicate) : Missing();
}
BOOL TPlatform::SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                    DWORD length) {
    BOUND(TSetTokenInfo, "advapi32.dll", "SetTokenInformation", bfSystemFolder);
    return bound ? bound(token, infoClass, info, length) : Missing();
}
BOOL TPlatform::LookupPrivilegeValueA(LPCSTR system, LPCSTR name, LUID* luid) {
    BOUND(TLookupPrivilege, "advapi32.dll", "LookupPrivilegeValueA", bfSystemFolder);
    return bound ? bound(system, name, luid) : Missing();
}
// TRUE does not prove that the privileges were granted: the call also succeeds when the token
// lacks some of them, and then GetLastError gives ERROR_NOT_ALL_ASSIGNED. It has to be read at
// once.
BOOL TPlatform::AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* privileges,
                                      DWORD length, TOKEN_PRIVILEGES* previous, DWORD* returned) {
    BOUND(TAdjustPrivileges, "advapi32.dll", "AdjustTokenPrivileges", bfSystemFolder);
    return bound ? bound(token, disableAll, privileges, length, previous, returned) : Missing();
}
// The block is UTF-16 and belongs to the caller until DestroyEnvironmentBlock. A process started
// with it needs CREATE_UNICODE_ENVIRONMENT among its flags, or the system reads the block as ANSI
// text.
BOOL TPlatform::CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL inherit) {
    BOUND(TCreateEnvironment, "userenv.dll", "CreateEnvironmentBlock", bfSystemFolder);
    return bound ? bound(environment, token, inherit) : Missing();
}
BOOL TPlatform::DestroyEnvironmentBlock(LPVOID environment) {
    BOUND(TDestroyEnvironment, "userenv.dll", "DestroyEnvironmentBlock", bfSystemFolder);
    return bound ? bound(environment) : Missing();
}
// Passes everything on as it is, unlike CreateProcessA above: texts must already be UTF-16, the
// command line must be writable, and the size in startup must match the flags.
BOOL TPlatform::CreateProcessAsUserW(HANDLE token, LPCWSTR application, LPWSTR commandLine,
                                     SECURITY_ATTRIBUTES* processSecurity,
                                     SECURITY_ATTRIBUTES* threadSecurity, BOOL inherit,
                                     DWORD flags, LPVOID environment, LPCWSTR folder,
                                     STARTUPINFOW* startup, PROCESS_INFORMATION* info) {
    BOUND(TCreateAsUser, "advapi32.dll", "CreateProcessAsUserW", bfSystemFolder);
    return bound ? bound(token, application, commandLine, processSecurity, threadSecurity,
                         inherit, flags, environment, folder, startup, info)
                 : Missing();
}
// Returns the suspend count from before the call, so 1 means the thread now runs; 0xFFFFFFFF means
// failure.
DWORD TPlatform::ResumeThread(HANDLE thread) { return ::ResumeThread(thread); }

HANDLE TPlatform::GetStdHandle(DWORD which) { return ::GetStdHandle(which); }
BOOL TPlatform::CreatePipe(HANDLE* read, HANDLE* write, SECURITY_ATTRIBUTES* security,
                           DWORD size) {
    return ::CreatePipe(read, write, security, size);
}
// Looks at the data without taking it out of the pipe, so a caller can learn how much is available
// before a ReadFile that would otherwise wait.
BOOL TPlatform::PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, DWORD* read,
                              DWORD* available, DWORD* leftInMessage) {
    return ::PeekNamedPipe(pipe, buffer, size, read, available, leftInMessage);
}
BOOL TPlatform::WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written,
                          OVERLAPPED* overlapped) {
    return ::WriteFile(file, buffer, toWrite, written, overlapped);
}
BOOL TPlatform::SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* maxCollection,
                                        DWORD* timeout) {
    BOUND(TPipeState, "kernel32.dll", "SetNamedPipeHandleState", bfLoaded);
    return bound ? bound(pipe, mode, maxCollection, timeout) : Missing();
}
BOOL TPlatform::SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) {
    BOUND(THandleInfo, "kernel32.dll", "SetHandleInformation", bfLoaded);
    return bound ? bound(handle, mask, flags) : Missing();
}

DWORD TPlatform::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return ::WaitForSingleObject(handle, milliseconds);
}
BOOL TPlatform::CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

BOOL TPlatform::GetCursorPos(POINT* point) { return ::GetCursorPos(point); }
BOOL TPlatform::SetCursorPos(int x, int y) { return ::SetCursorPos(x, y); }
void TPlatform::Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }
// Wraps to 0 after about 49.7 days, so compare times by unsigned subtraction and not by which is
// larger: from 0xFFFFFFF0 to 0x10 the difference is 0x20, 32 milliseconds.
DWORD TPlatform::GetTickCount() { return ::GetTickCount(); }
// Besides the handles it wakes for messages, which it reports as WAIT_OBJECT_0 + count: with two
// handles, 0 and 1 are the handles and 2 means input is waiting in the queue.
DWORD TPlatform::MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                           DWORD milliseconds, DWORD wakeMask) {
    return ::MsgWaitForMultipleObjects(count, handles, waitAll, milliseconds, wakeMask);
}

// Not imported: version.dll is no library that Windows always takes from
// its system folder, and one beside Vantrel would run as it starts.
DWORD TPlatform::GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle) {
    if (WideCalls()) {
        BOUND(TVersionSizeW, "version.dll", "GetFileVersionInfoSizeW", bfSystemFolder);
        // The converted name is a temporary that lives until the whole call is over, so its
        // pointer holds for exactly as long as the function needs it.
        return bound ? bound(WideText(fileName).c_str(), handle) : 0;
    }
    BOUND(TVersionSize, "version.dll", "GetFileVersionInfoSizeA", bfSystemFolder);
    return bound ? bound(AnsiText(fileName).c_str(), handle) : 0;
}
BOOL TPlatform::GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data) {
    if (WideCalls()) {
        BOUND(TVersionInfoW, "version.dll", "GetFileVersionInfoW", bfSystemFolder);
        return bound ? bound(WideText(fileName).c_str(), handle, size, data) : FALSE;
    }
    BOUND(TVersionInfo, "version.dll", "GetFileVersionInfoA", bfSystemFolder);
    return bound ? bound(AnsiText(fileName).c_str(), handle, size, data) : FALSE;
}
// The pointer it returns leads into the version block itself, so it is valid only while the caller
// keeps that block, and is not freed separately.
BOOL TPlatform::VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    BOUND(TVersionQuery, "version.dll", "VerQueryValueA", bfSystemFolder);
    return bound ? bound(block, subBlock, buffer, length) : FALSE;
}
// Failure is INVALID_HANDLE_VALUE on both routes and not null; TKernelHandle takes either for no
// handle.
HANDLE TPlatform::CreateFileA(LPCSTR fileName, DWORD access, DWORD share,
                              SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                              HANDLE templateFile) {
    if (WideCalls())
        return WIDE_FN("kernel32.dll", CreateFileW)(WideText(fileName).c_str(), access, share,
                                                    security, disposition, flags, templateFile);
    return ::CreateFileA(AnsiText(fileName).c_str(), access, share, security, disposition, flags,
                         templateFile);
}
BOOL TPlatform::ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read,
                         OVERLAPPED* overlapped) {
    return ::ReadFile(file, buffer, toRead, read, overlapped);
}
// Returns the low half of the new position. 0xFFFFFFFF is the failure value but also a possible
// low half, so with large files only GetLastError decides.
DWORD TPlatform::SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    return ::SetFilePointer(file, distance, distanceHigh, method);
}
DWORD TPlatform::GetFileType(HANDLE file) {
    return ::GetFileType(file);
}
DWORD TPlatform::GetFileAttributesA(LPCSTR fileName) {
    if (WideCalls()) return WIDE_FN("kernel32.dll", GetFileAttributesW)(WideText(fileName).c_str());
    return ::GetFileAttributesA(AnsiText(fileName).c_str());
}
// Finds a file by the wide or the ANSI route and reports it in the ANSI structure either way. On
// the wide route a failed search leaves data as the caller had it.
HANDLE TPlatform::FindFirstFileA(LPCSTR fileName, WIN32_FIND_DATAA* data) {
    if (!WideCalls()) return ::FindFirstFileA(AnsiText(fileName).c_str(), data);
    WIN32_FIND_DATAW wide{};
    HANDLE find = WIDE_FN("kernel32.dll", FindFirstFileW)(WideText(fileName).c_str(), &wide);
    if (find == INVALID_HANDLE_VALUE) return find;
    // The callers read the attributes, times and size; the names stay empty.
    *data = WIN32_FIND_DATAA{};
    data->dwFileAttributes = wide.dwFileAttributes;
    data->ftCreationTime = wide.ftCreationTime;
    data->ftLastAccessTime = wide.ftLastAccessTime;
    data->ftLastWriteTime = wide.ftLastWriteTime;
    // The size stays in two halves, high * 4294967296 + low: a high half of 1 and a low half of 5
    // make 4294967301 bytes.
    data->nFileSizeHigh = wide.nFileSizeHigh;
    data->nFileSizeLow = wide.nFileSizeLow;
    return find;
}
// Search handles are closed here and not by CloseHandle, so a TKernelHandle must not own one.
BOOL TPlatform::FindClose(HANDLE find) {
    return ::FindClose(find);
}

HANDLE TPlatform::OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) {
    return ::OpenFileMappingA(access, inherit, name);
}
// When a mapping of that name exists already, the call succeeds with a handle to the existing one,
// at its existing size, and GetLastError gives ERROR_ALREADY_EXISTS. Failure is null.
HANDLE TPlatform::CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect,
                                     DWORD sizeHigh, DWORD sizeLow, LPCSTR name) {
    return ::CreateFileMappingA(file, security, protect, sizeHigh, sizeLow, name);
}
LPVOID TPlatform::MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                SIZE_T bytes) {
    return ::MapViewOfFile(mapping, access, offsetHigh, offsetLow, bytes);
}
// Needs the address that MapViewOfFile returned, not one further into the view. A view stays valid
// after its mapping's handle is closed, so the two can be released in either order.
BOOL TPlatform::UnmapViewOfFile(LPCVOID view) { return ::UnmapViewOfFile(view); }
BOOL TPlatform::IsIconic(HWND window) { return ::IsIconic(window); }
BOOL TPlatform::ShowWindow(HWND window, int command) { return ::ShowWindow(window, command); }
// Leaves the request with the window's own thread and does not wait for it, so a program that no
// longer responds cannot hold up the caller as ShowWindow can.
BOOL TPlatform::ShowWindowAsync(HWND window, int command) {
    BOUND(TShowAsync, "user32.dll", "ShowWindowAsync", bfLoaded);
    return bound ? bound(window, command) : FALSE;
}
BOOL TPlatform::SetForegroundWindow(HWND window) { return ::SetForegroundWindow(window); }
BOOL TPlatform::OpenClipboard(HWND owner) { return ::OpenClipboard(owner); }
BOOL TPlatform::EmptyClipboard() { return ::EmptyClipboard(); }
// After success the memory belongs to the system and the caller must not free it; after failure it
// is still the caller's. The clipboard has to be opened and emptied first, and closed afterwards
// on every path, or other programs cannot open it.
HANDLE TPlatform::SetClipboardData(UINT format, HANDLE data) {
    return ::SetClipboardData(format, data);
}
BOOL TPlatform::CloseClipboard() { return ::CloseClipboard(); }

// Asks through the current platform, unlike Bind, so a replacement can present a system that lacks
// a function. It looks in kernel32 only and cannot answer for functions of other libraries.
bool HasKernelFunction(const char* name) {
    TPlatform& os = Platform();
    HMODULE kernel = os.GetModuleHandleA("kernel32.dll");
    return kernel && os.GetProcAddress(kernel, name);
}

std::string SystemFolder() { return FolderOf(Platform(), &TPlatform::GetSystemDirectoryA); }
std::string WindowsFolder() { return FolderOf(Platform(), &TPlatform::GetWindowsDirectoryA); }

// Each success adds a reference to the library, which the caller gives back with FreeLibrary or by
// handing the module to a TModule.
HMODULE LoadSystemLibrary(const char* name) { return LoadFromSystemFolder(Platform(), name); }

HMODULE LoadPsapi() { return LoadPsapiThrough(Platform()); }

// Limits the search for libraries loaded by bare name from now on to the system folder, for the
// whole process and for as long as it runs. Libraries loaded before the call are not affected, so
// it belongs at the start of the program.
void SearchLibrariesInSystemFolderOnly() {
    using TSetDirectories = BOOL(WINAPI*)(DWORD flags);
    constexpr DWORD cSearchSystem32 = 0x800; // LOAD_LIBRARY_SEARCH_SYSTEM32
    auto set = reinterpret_cast<TSetDirectories>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
    // Where Windows lacks the function nothing changes and the normal search order stays, which is
    // why the loads above name the system folder themselves.
    if (set) set(cSearchSystem32);
}
