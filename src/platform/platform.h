// The one seam between Vantrel's logic and the Windows services that touch
// other processes, their windows, the cursor, other programs' files and the
// instance block. Each method is one Windows call with the same arguments and
// results and no policy. The base class forwards to Windows; a test derives
// from it, overrides what it needs to script, and installs the fake with
// TPlatformScope.
#pragma once

#include <windows.h>

#include <tlhelp32.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include <functional>
#include <string>

// PROCESS_ALL_ACCESS as NT 4 to XP define it: the access Vantrel opens and
// duplicates other processes with. Newer headers widen it to a mask that
// those systems refuse.
constexpr DWORD cProcessAllAccess = 0x1F0FFF;
// PROCESS_QUERY_LIMITED_INFORMATION (Vista and later): what the system grants
// on a process that runs with more rights, enough for its path and state.
constexpr DWORD cProcessQueryLimited = 0x1000;

class TPlatform {
public:
    TPlatform() = default;
    TPlatform(const TPlatform&) = delete;
    TPlatform& operator=(const TPlatform&) = delete;
    virtual ~TPlatform() = default;

    // Platform and run-time binding.
    virtual BOOL GetVersionExA(OSVERSIONINFOA* info);
    virtual HMODULE GetModuleHandleA(LPCSTR name);
    virtual HMODULE LoadLibraryA(LPCSTR name);
    virtual FARPROC GetProcAddress(HMODULE module, LPCSTR name);
    virtual DWORD GetLastError();

    // Processes, 9x family. The ToolHelp32 functions and GetProcessFlags are
    // bound by name on first use; where kernel32 lacks them the snapshot
    // fails with INVALID_HANDLE_VALUE and the walk with FALSE.
    virtual HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
    virtual BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry);
    virtual BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry);
    // The same walk in UTF-16, for the NT family: names outside the code
    // page come whole.
    virtual BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
    virtual BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);
    virtual DWORD GetProcessFlags(DWORD processId);

    // Processes, NT family: psapi.dll (LoadPsapi), bound on first use. Where
    // the library or the function is missing the call fails (FALSE, or 0).
    virtual BOOL EnumProcesses(DWORD* ids, DWORD bytes, DWORD* bytesReturned);
    virtual BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes,
                                    DWORD* bytesNeeded);
    virtual DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name,
                                       DWORD size);

    // Processes of either bitness, kernel32, bound by name on first use:
    // where the function is missing the call fails (FALSE).
    virtual BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name,
                                            DWORD* size);
    virtual BOOL IsWow64Process(HANDLE process, BOOL* wow64);
    virtual UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
    virtual UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
    // Windows 8.1 and later, kernel32, bound by name on first use: where it
    // is missing the call fails (FALSE).
    virtual BOOL IsProcessCritical(HANDLE process, BOOL* critical);
    // NT family, kernel32, bound by name on first use (the 9x family has no
    // such times): where it is missing the call fails (FALSE).
    virtual BOOL GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit,
                                 FILETIME* kernel, FILETIME* user);
    // Vista and later, kernel32, bound by name on first use: where it is
    // missing the call fails (E_NOTIMPL). The handle must have
    // PROCESS_VM_READ access.
    virtual HRESULT GetApplicationRestartSettings(HANDLE process, PWSTR commandLine,
                                                  DWORD* size, DWORD* flags);

    // Windows.
    virtual BOOL EnumWindows(WNDENUMPROC callback, LPARAM param);
    virtual DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
    virtual BOOL IsWindow(HWND window);
    virtual BOOL IsWindowVisible(HWND window);
    virtual BOOL IsWindowEnabled(HWND window);
    // Vista and later: dwmapi.dll, loaded by name on first use. Where the
    // library or the function is missing the call fails (E_NOTIMPL).
    virtual HRESULT DwmGetWindowAttribute(HWND window, DWORD attribute, PVOID value, DWORD size);
    virtual int GetClassNameA(HWND window, LPSTR name, int count);
    virtual LONG GetWindowLongA(HWND window, int index);
    virtual BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags);
    virtual LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT flags, UINT timeout, PDWORD_PTR result);
    virtual BOOL SendMessageCallbackA(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      SENDASYNCPROC callback, ULONG_PTR data);
    virtual BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM param);
    virtual HWND GetWindow(HWND window, UINT relation);
    // Bound by name on first use (Windows 2000 and later); FALSE where
    // user32 lacks it.
    virtual BOOL IsHungAppWindow(HWND window);

    // Shell.
    virtual HWND GetDesktopWindow();
    virtual HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR windowName);
    virtual BOOL GetWindowRect(HWND window, RECT* rect);
    virtual BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);

    // Monitors. The monitor calls are user32's of 98 and 2000, bound by name
    // on first use: where they are missing the monitor is null and the
    // information fails. GetDpiForMonitor is shcore's of 8.1, from the
    // system folder: E_NOTIMPL where missing. The work area of the primary
    // monitor comes from SystemParametersInfoA.
    virtual HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
    virtual HMONITOR MonitorFromWindow(HWND window, DWORD flags);
    virtual BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
    virtual HRESULT GetDpiForMonitor(HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY);
    virtual BOOL SystemParametersInfoA(UINT action, UINT param, PVOID value, UINT winIni);

    // Process control.
    virtual DWORD GetCurrentProcessId();
    virtual HANDLE GetCurrentProcess();
    virtual HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
    virtual BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                                 HANDLE* target, DWORD access, BOOL inherit, DWORD options);
    virtual HANDLE CreateRemoteThread(HANDLE process, SECURITY_ATTRIBUTES* security,
                                      SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                                      LPVOID param, DWORD flags, DWORD* threadId);
    virtual BOOL TerminateProcess(HANDLE process, UINT exitCode);
    virtual BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

    // Another process's memory and start-up parameters (NT family), bound by
    // name on first use. ntdll's query of a process fails with
    // STATUS_NOT_IMPLEMENTED where it is missing, the memory read with FALSE.
    // The two calls of the other bitness reach a 64-bit process from a
    // 32-bit program under WOW64; elsewhere they are missing and fail with
    // STATUS_NOT_IMPLEMENTED.
    virtual LONG NtQueryInformationProcess(HANDLE process, ULONG infoClass, PVOID info,
                                           ULONG length, ULONG* returned);
    virtual BOOL ReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size,
                                   SIZE_T* read);
    virtual LONG NtWow64QueryInformationProcess64(HANDLE process, ULONG infoClass, PVOID info,
                                                  ULONG length, ULONG* returned);
    virtual LONG NtWow64ReadVirtualMemory64(HANDLE process, ULONGLONG address, PVOID buffer,
                                            ULONGLONG size, ULONGLONG* read);

    // Starting programs. Names and command lines are in Vantrel's own text
    // form (UTF-8), passed through the W calls on the NT family and the A
    // calls in the code page on the 9x family. Of the start-up information
    // only its scalar fields pass; an attribute list (Vista and later, made
    // by the two calls below) goes with it as STARTUPINFOEX does, and adds
    // EXTENDED_STARTUPINFO_PRESENT to the flags.
    virtual BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, DWORD flags,
                                LPCSTR folder, STARTUPINFOA* startup, void* attributes,
                                PROCESS_INFORMATION* info);
    // Vista and later, kernel32, bound by name on first use: FALSE where
    // missing.
    virtual BOOL InitializeProcThreadAttributeList(void* list, DWORD count, DWORD flags,
                                                   SIZE_T* size);
    virtual BOOL UpdateProcThreadAttribute(void* list, DWORD flags, DWORD_PTR attribute,
                                           PVOID value, SIZE_T size, PVOID previous,
                                           SIZE_T* returned);
    virtual void DeleteProcThreadAttributeList(void* list);
    // The desktop shell's window, bound by name on first use (NT 4 and
    // later); null where missing or where no shell runs.
    virtual HWND GetShellWindow();

    // Security, advapi32, bound by name on first use: where the function is
    // missing the call fails (FALSE).
    virtual BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
    virtual BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                     DWORD length, DWORD* returned);
    // Windows 2000 and later: FALSE where missing, as for a token that is
    // not restricted.
    virtual BOOL IsTokenRestricted(HANDLE token);
    virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
    virtual BOOL CloseHandle(HANDLE handle);

    // Where Vantrel runs, the sessions of signed-in users, and the copies a
    // relay starts in them (NT family). Each is bound by name on first use
    // (user32, kernel32; wtsapi32, userenv and advapi32 of the system
    // folder): where the function is missing the call fails (FALSE, null
    // or 0xFFFFFFFF) with ERROR_PROC_NOT_FOUND.
    virtual HWINSTA GetProcessWindowStation();
    virtual BOOL GetUserObjectInformationA(HANDLE object, int index, PVOID info, DWORD length,
                                           DWORD* needed);
    virtual BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId);
    // 0xFFFFFFFF while no session is attached to the console.
    virtual DWORD WTSGetActiveConsoleSessionId();
    virtual BOOL WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version,
                                       WTS_SESSION_INFOW** sessions, DWORD* count);
    virtual BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId,
                                             WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                             DWORD* bytes);
    virtual void WTSFreeMemory(PVOID memory);
    // Only the SYSTEM account may ask (ERROR_PRIVILEGE_NOT_HELD otherwise);
    // ERROR_NO_TOKEN: nobody is signed in to that session.
    virtual BOOL WTSQueryUserToken(ULONG sessionId, HANDLE* token);
    virtual BOOL DuplicateTokenEx(HANDLE token, DWORD access, SECURITY_ATTRIBUTES* security,
                                  SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type,
                                  HANDLE* duplicate);
    virtual BOOL SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                     DWORD length);
    virtual BOOL LookupPrivilegeValueA(LPCSTR system, LPCSTR name, LUID* luid);
    virtual BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* privileges,
                                       DWORD length, TOKEN_PRIVILEGES* previous, DWORD* returned);
    virtual BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL inherit);
    virtual BOOL DestroyEnvironmentBlock(LPVOID environment);
    // An attribute list (STARTUPINFOEX) goes with EXTENDED_STARTUPINFO_PRESENT
    // in the flags, as the system takes it.
    virtual BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR application, LPWSTR commandLine,
                                      SECURITY_ATTRIBUTES* processSecurity,
                                      SECURITY_ATTRIBUTES* threadSecurity, BOOL inherit,
                                      DWORD flags, LPVOID environment, LPCWSTR folder,
                                      STARTUPINFOW* startup, PROCESS_INFORMATION* info);
    virtual DWORD ResumeThread(HANDLE thread);

    // Pipes and the standard handles.
    virtual HANDLE GetStdHandle(DWORD which);
    virtual BOOL CreatePipe(HANDLE* read, HANDLE* write, SECURITY_ATTRIBUTES* security,
                            DWORD size);
    virtual BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, DWORD* read,
                               DWORD* available, DWORD* leftInMessage);
    virtual BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written,
                           OVERLAPPED* overlapped);
    // NT family, kernel32, bound by name on first use.
    virtual BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* maxCollection,
                                         DWORD* timeout);
    virtual BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags);

    // Cursor.
    virtual BOOL GetCursorPos(POINT* point);
    virtual BOOL SetCursorPos(int x, int y);
    virtual void Sleep(DWORD milliseconds);
    virtual DWORD GetTickCount();
    // Of this thread's own messages: a test's clock moves on here.
    virtual DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                            DWORD milliseconds, DWORD wakeMask);

    // Files of other programs. File names are in Vantrel's own text form
    // (UTF-8): the NT family opens them through the W calls, the 9x family
    // through the A calls in the code page.
    // The version functions come from version.dll of the system folder, bound
    // on first use; where it is missing they fail (0, FALSE).
    virtual DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle);
    virtual BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
    virtual BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
    virtual HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD share,
                               SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                               HANDLE templateFile);
    virtual BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read,
                          OVERLAPPED* overlapped);
    virtual DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
    // FILE_TYPE_DISK for a file on a disk; a pipe or a character device
    // says so, and reading it may wait for ever.
    virtual DWORD GetFileType(HANDLE file);
    virtual DWORD GetFileAttributesA(LPCSTR fileName);
    // A file's size and last-write time, without opening it.
    virtual HANDLE FindFirstFileA(LPCSTR fileName, WIN32_FIND_DATAA* data);
    virtual BOOL FindClose(HANDLE find);

    // The instance block and the first copy's windows.
    virtual HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
    virtual HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect,
                                      DWORD sizeHigh, DWORD sizeLow, LPCSTR name);
    virtual LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                 SIZE_T bytes);
    virtual BOOL UnmapViewOfFile(LPCVOID view);
    virtual BOOL IsIconic(HWND window);
    virtual BOOL ShowWindow(HWND window, int command);
    // Bound by name on first use; FALSE where user32 lacks it.
    virtual BOOL ShowWindowAsync(HWND window, int command);
    virtual BOOL SetForegroundWindow(HWND window);

    // The clipboard, which another program may hold open.
    virtual BOOL OpenClipboard(HWND owner);
    virtual BOOL EmptyClipboard();
    // Takes over the memory when it succeeds.
    virtual HANDLE SetClipboardData(UINT format, HANDLE data);
    virtual BOOL CloseClipboard();
};

// The platform in force: the real one unless a test has installed a fake.
TPlatform& Platform();

// The system folder, without a closing backslash; empty when it cannot be
// read.
std::string SystemFolder();
// The Windows folder, the same way ("C:\WINDOWS"; "C:" for a system
// installed in a drive's root). Empty when GetWindowsDirectoryA fails or
// gives more than a path can hold.
std::string WindowsFolder();

// A library of the system folder, loaded by its full path: a file of the
// same name beside the executable (a downloads folder) or in the current
// folder never runs in its place. Null when the folder cannot be read or
// the library does not load.
HMODULE LoadSystemLibrary(const char* name);

// Where the system offers it (SetDefaultDllDirectories, Windows 8 and
// Windows 7 with its update), libraries loaded by name from now on come
// from the system folder only, never from Vantrel's folder or the current
// one. Elsewhere nothing changes.
void SearchLibrariesInSystemFolderOnly();

// psapi.dll: from the system folder by full path; only where it is not
// there (NT 4, whose programs ship it beside themselves) by name. Null when
// neither loads.
HMODULE LoadPsapi();

// Whether kernel32 exports the function: asked before a call whose absence
// changes what the logic does, not only whether the call succeeds.
bool HasKernelFunction(const char* name);

// Runs work on a thread of its own and waits for it at most `limit` ms:
// for a call on a path that the system may take far longer to answer. True
// when work finished in time; otherwise it is left to finish alone, so it
// must own whatever it touches (captured by value, or shared). Where no
// thread can be made, work runs here, unbounded.
bool RunWithin(DWORD limit, std::function<void()> work);

// Installs a fake for the life of the scope and puts the previous one back.
class TPlatformScope {
public:
    explicit TPlatformScope(TPlatform& fake);
    ~TPlatformScope();
    TPlatformScope(const TPlatformScope&) = delete;
    TPlatformScope& operator=(const TPlatformScope&) = delete;

private:
    TPlatform* FPrevious;
};
