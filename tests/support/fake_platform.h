// A scripted stand-in for the Windows services of the platform seam: a
// process list, top-level windows and files held in memory, and a count of
// every handle handed out and closed. A test fills the script, installs the
// fake with TPlatformScope and checks the counts afterwards. Calls that the
// script does not cover go to the real system (the base class).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

struct TFakeProcess {
    DWORD Id = 0;
    std::string ExePath = "";     // what ToolHelp and GetModuleFileNameExW report
    bool Service = false;         // GetProcessFlags sets the service bit
    bool CanOpen = true;          // OpenProcess with full access succeeds
    bool ModulesReadable = true;  // EnumProcessModules succeeds
    bool FileNameReadable = true; // GetModuleFileNameExW succeeds
    bool FullPathReadable = true; // QueryFullProcessImageNameW succeeds
    // What IsWow64Process answers: the target runs under WOW64; with
    // Wow64Fails the call fails.
    bool Wow64 = false;
    bool Wow64Fails = false;
    // What IsProcessCritical answers; with CriticalFails the call fails.
    bool Critical = false;
    bool CriticalFails = false;
    // OpenProcess with less than full access (a query) succeeds; with
    // CanOpen false as well, the process is out of reach but readable.
    bool CanQuery = true;
    // The user its token names ("" for Vantrel's own); with TokenReadable
    // false its token cannot be opened.
    std::string User = "";
    bool TokenReadable = true;
    // Its creation time as GetProcessTimes gives it (NT family only); with
    // TimesReadable false the call fails.
    ULONGLONG Created = 1;
    bool TimesReadable = true;
    // OpenProcess asking to read its memory succeeds; false for a program
    // with more rights than Vantrel (a query alone still opens it).
    bool CanRead = true;
    // What its token says of elevation (TokenElevation), of its integrity
    // level (TokenIntegrityLevel's RID; 0x1000 low, 0x2000 medium, 0x3000
    // high), of an AppContainer (TokenIsAppContainer) and whether it is
    // restricted (IsTokenRestricted).
    bool Elevated = false;
    DWORD Integrity = 0x2000;
    bool AppContainer = false;
    bool Restricted = false;
    // The process that started it, as ToolHelp names it.
    DWORD ParentId = 0;

    // Its memory, as ReadProcessMemory and NtWow64ReadVirtualMemory64 reach
    // it: blocks of bytes by their first address. A read inside one block
    // gives its bytes; one that runs past a block's end copies what is there
    // and fails as the system does (a partial copy), or with
    // PartialReadsSucceed says it succeeded all the same; one that starts
    // outside every block fails with nothing read.
    std::map<ULONGLONG, std::string> Memory = {};
    bool PartialReadsSucceed = false;
    // Where the queries put its PEB: ProcessBasicInformation of our own
    // bitness (0: the query fails), ProcessWow64Information (class 26,
    // answered as it is, 0 included), and the 64-bit basic information
    // through NtWow64QueryInformationProcess64 (0: the query fails).
    ULONGLONG Peb = 0;
    ULONGLONG Wow64Peb = 0;
    ULONGLONG Peb64 = 0;
    // The command line ProcessCommandLineInformation (class 60) answers,
    // where the platform knows that class; QueriedLength, where not -1, is
    // the Length (in bytes) the answer claims instead of the text's, and its
    // MaximumLength where that is more.
    std::wstring QueriedCommandLine = L"";
    int QueriedLength = -1;
    // What it registered to be started again with (RegisterApplicationRestart):
    // with Registered, GetApplicationRestartSettings answers the arguments and
    // flags, and RegisteredSize, where not -1, as the size used instead of
    // the text's with its null. Without, ERROR_NOT_FOUND.
    bool Registered = false;
    std::wstring RegisteredArguments = L"";
    DWORD RestartFlags = 0;
    int RegisteredSize = -1;
};

// A monitor: its rectangle on the screen, its work area and its DPI (0:
// the system gives none per monitor).
struct TFakeMonitor {
    RECT Area{};
    RECT Work{};
    UINT Dpi = 96;
};

struct TFakeWindow {
    HWND Handle = nullptr;
    DWORD ProcessId = 0;
    bool Visible = true;
    bool Enabled = true;
    std::string ClassName = "";
    bool Cloaked = false; // what DwmGetWindowAttribute(DWMWA_CLOAKED) reports
    DWORD ThreadId = 0;   // 0: the process's first thread, whose id is the process's
    HWND Owner = nullptr; // the window that owns this top-level window
    bool Hung = false;    // its thread has stopped reading messages
    LONG Style = 0;       // what GetWindowLongA answers for GWL_STYLE and GWL_EXSTYLE
    LONG ExStyle = 0;
};

class TFakePlatform : public TPlatform {
  public:
    // Platform and binding.
    DWORD PlatformId = VER_PLATFORM_WIN32_NT;
    DWORD MajorVersion = 0;      // what GetVersionExA reports: 6 for Vista and later
    bool HasProcessFlags = true; // kernel32 exports GetProcessFlags
    bool HasToolHelp = true;     // the snapshot can be taken
    bool PsapiLoads = true;
    bool PsapiInSystemFolder = true; // false: only a load by bare name finds it
    DWORD PsapiError = ERROR_MOD_NOT_FOUND; // GetLastError after a failed load
    std::set<std::string> MissingFunctions; // names GetProcAddress does not find
    bool SelfWow64 = false;                 // Vantrel itself runs under WOW64
    std::string SystemFolder = "C:\\WINDOWS\\system32";
    std::string WindowsFolder = "C:\\WINDOWS"; // empty: GetWindowsDirectoryA fails
    bool CloakQueryFails = false;                // DwmGetWindowAttribute fails
    // The classes NtQueryInformationProcess knows: Windows 8.1 and later
    // add 60, the command line.
    std::set<ULONG> QueryClasses = {0, 26};
    // Vantrel's own process, as its token answers (Elevated, Integrity,
    // AppContainer, Restricted).
    TFakeProcess Self;
    // The classes GetTokenInformation knows besides TokenUser: 20
    // (elevation) and 25 (integrity) from Vista on, 29 (AppContainer) from
    // Windows 8 on.
    std::set<int> TokenClasses = {20, 25, 29};
    // Files that open as a pipe (GetFileType), whose reads wait for ever.
    std::set<std::string> Pipes;

    std::vector<TFakeProcess> Processes;
    // Answers of successive EnumProcesses calls, each a list of identifiers
    // (the last one repeats); empty: the identifiers of Processes.
    std::vector<std::vector<DWORD>> IdLists;
    int FailingEnumCall = 0; // 1 or 2: that EnumProcesses call fails
    bool EnumFillsAll = false; // EnumProcesses fills whatever room it is given
    // How many modules each process has loaded.
    DWORD ModuleCount = 3;

    std::vector<TFakeWindow> Windows;
    // The monitors, the primary first; empty: the real system's. Where
    // MissingFunctions names MonitorFromRect, the system has no monitor
    // calls and only the primary's work area is known.
    std::vector<TFakeMonitor> Monitors;
    // Another program keeps the clipboard open: OpenClipboard fails.
    bool ClipboardHeld = false;
    int ClipboardTries = 0;
    // Processes that the ToolHelp snapshot leaves out, and processes that
    // have exited though their process object is still there.
    std::set<DWORD> HideFromToolHelp;
    std::set<DWORD> Exited;

    // Files by name (compared ignoring case), with their bytes.
    std::map<std::string, std::string> Files;
    // Last-write time of each file (0 unless set); its size is its bytes'.
    std::map<std::string, ULONGLONG> FileTimes;

    // Bookkeeping.
    int Opened = 0;    // handles handed out
    int Closed = 0;    // handles of ours closed
    int BadCloses = 0; // closes of a handle not open (double or foreign)
    int VisibilityAsked = 0;
    int MemoryReads = 0;            // reads of another process's memory, by either call
    std::vector<std::string> Calls; // "LoadLibraryA psapi.dll", "GetProcAddress NAME", ...
    int OpenHandles() const { return static_cast<int>(FHandles.size()); }

    TFakeProcess* Process(DWORD id);
    TFakeWindow* Window(HWND window);

    BOOL GetVersionExA(OSVERSIONINFOA* info) override;
    HMODULE GetModuleHandleA(LPCSTR name) override;
    HMODULE LoadLibraryA(LPCSTR name) override;
    FARPROC GetProcAddress(HMODULE module, LPCSTR name) override;
    DWORD GetLastError() override { return FLastError; }

    HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) override;
    BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) override;
    BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) override;
    BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) override;
    BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) override;
    DWORD GetProcessFlags(DWORD processId) override;

    BOOL EnumProcesses(DWORD* ids, DWORD bytes, DWORD* bytesReturned) override;
    BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes,
                            DWORD* bytesNeeded) override;
    DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name, DWORD size) override;
    BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name,
                                    DWORD* size) override;
    BOOL IsWow64Process(HANDLE process, BOOL* wow64) override;
    UINT GetSystemDirectoryA(LPSTR buffer, UINT size) override;
    UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) override;
    BOOL IsProcessCritical(HANDLE process, BOOL* critical) override;
    BOOL GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit, FILETIME* kernel,
                         FILETIME* user) override;
    HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) override;
    // Missing (E_NOTIMPL) where MissingFunctions names it; the handle needs
    // PROCESS_VM_READ.
    HRESULT GetApplicationRestartSettings(HANDLE process, PWSTR commandLine, DWORD* size,
                                          DWORD* flags) override;
    // STILL_ACTIVE while the process is in Processes, else 0.
    BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) override;
    // A token of the process's User; the current process's is Vantrel's.
    BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) override;
    BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                             DWORD length, DWORD* returned) override;
    BOOL IsTokenRestricted(HANDLE token) override;
    BOOL CloseHandle(HANDLE handle) override;

    LONG NtQueryInformationProcess(HANDLE process, ULONG infoClass, PVOID info, ULONG length,
                                   ULONG* returned) override;
    BOOL ReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size,
                           SIZE_T* read) override;
    // Missing (STATUS_NOT_IMPLEMENTED) where MissingFunctions names them.
    LONG NtWow64QueryInformationProcess64(HANDLE process, ULONG infoClass, PVOID info, ULONG length,
                                          ULONG* returned) override;
    LONG NtWow64ReadVirtualMemory64(HANDLE process, ULONGLONG address, PVOID buffer, ULONGLONG size,
                                    ULONGLONG* read) override;

    BOOL EnumWindows(WNDENUMPROC callback, LPARAM param) override;
    DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) override;
    BOOL IsWindow(HWND window) override;
    BOOL IsWindowVisible(HWND window) override;
    BOOL IsWindowEnabled(HWND window) override;
    HRESULT DwmGetWindowAttribute(HWND window, DWORD attribute, PVOID value, DWORD size) override;
    BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM param) override;
    HWND GetWindow(HWND window, UINT relation) override;
    LONG GetWindowLongA(HWND window, int index) override;
    BOOL IsHungAppWindow(HWND window) override;

    HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) override;
    HMONITOR MonitorFromWindow(HWND window, DWORD flags) override;
    BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) override;
    HRESULT GetDpiForMonitor(HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY) override;
    BOOL SystemParametersInfoA(UINT action, UINT param, PVOID value, UINT winIni) override;

    BOOL OpenClipboard(HWND owner) override;
    // The pauses between tries pass at once.
    void Sleep(DWORD) override {}

    HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                       DWORD disposition, DWORD flags, HANDLE templateFile) override;
    BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read,
                  OVERLAPPED* overlapped) override;
    DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) override;
    DWORD GetFileType(HANDLE file) override;
    // A file of Files, else a folder that holds one; INVALID_FILE_ATTRIBUTES
    // otherwise.
    DWORD GetFileAttributesA(LPCSTR fileName) override;
    HANDLE FindFirstFileA(LPCSTR fileName, WIN32_FIND_DATAA* data) override;
    BOOL FindClose(HANDLE find) override;

  protected:
    // Sets the error GetLastError answers and returns FALSE.
    BOOL Fail(DWORD error);

  private:
    struct THandle {
        enum TKind { hkProcess, hkSnapshot, hkFile, hkFind, hkToken };
        explicit THandle(TKind kind = hkProcess) : Kind(kind) {}
        TKind Kind;
        DWORD ProcessId = 0;  // process
        DWORD Access = 0;     // process: the access it was opened with
        size_t Position = 0;  // snapshot walk, file pointer
        std::string FileName; // file
    };
    HANDLE NewHandle(THandle info);
    const TFakeMonitor* Monitor(HMONITOR monitor) const;
    THandle* Find(HANDLE handle, THandle::TKind kind);
    // The next process of the walk, or null (the error set).
    const TFakeProcess* NextEntry(THandle* snapshot, DWORD size, DWORD expected);
    BOOL FillEntry(THandle* snapshot, PROCESSENTRY32* entry);
    BOOL FillEntry(THandle* snapshot, PROCESSENTRY32W* entry);
    // Copies from the process's memory; the bytes copied, and whether the
    // read counts as a success.
    bool ReadMemory(HANDLE process, ULONGLONG address, void* buffer, ULONGLONG size,
                    ULONGLONG* read);

    std::map<HANDLE, THandle> FHandles;
    ULONG_PTR FNextHandle = 0x1000;
    DWORD FLastError = 0;
    int FEnumCalls = 0;
};
