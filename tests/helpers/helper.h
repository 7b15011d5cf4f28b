// What the target programs share. A target is started as
//     NAME.exe LOGFILE [options]
// and appends one line per event to LOGFILE, so that a test can tell which
// window received what:
//     start PID
//     window HEXKEY CLASS visible|hidden enabled|disabled
//     HEXKEY WM_CLOSE            (likewise WM_DESTROY, WM_NCDESTROY, WM_QUERYENDSESSION)
//     exit
// With the option --log-start, and when started with no arguments at all (as
// a program is started again by its path alone, logging then to NAME.log
// beside its executable), the start line is followed by
//     command COMMANDLINE
//     folder CURRENTFOLDER
// Every window keeps a 250 ms timer so that its thread reads messages all
// the time, as a program with a blinking caret does: Wine counts a thread
// that has not read a message for about 5 s as hung.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cstdlib>
#include <string>

namespace helper {

inline std::string& LogPath() {
    static std::string path;
    return path;
}

inline void Log(const char* format, ...) {
    if (LogPath().empty()) return;
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (FILE* f = std::fopen(LogPath().c_str(), "ab")) {
        std::fprintf(f, "%s\r\n", line);
        std::fclose(f);
    }
}

inline std::string Key(HWND window) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(
                                                  reinterpret_cast<ULONG_PTR>(window)));
    return text;
}

inline const char* MessageName(UINT message) {
    switch (message) {
    case WM_CLOSE: return "WM_CLOSE";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_NCDESTROY: return "WM_NCDESTROY";
    case WM_QUERYENDSESSION: return "WM_QUERYENDSESSION";
    case WM_ENDSESSION: return "WM_ENDSESSION";
    default: return nullptr;
    }
}

// Logs the messages a test looks for; the caller then handles the message.
inline void LogMessage(HWND window, UINT message) {
    if (const char* name = MessageName(message)) Log("%s %s", Key(window).c_str(), name);
}

// The arguments after the log file.
inline int ArgCount() { return __argc; }
inline const char* Arg(int i) { return i < __argc ? __argv[i] : ""; }
inline bool HasOption(const char* option) {
    for (int i = 2; i < __argc; ++i)
        if (std::strcmp(__argv[i], option) == 0) return true;
    return false;
}

// The text after an option ("--child visible.exe"), or the fallback.
inline const char* Option(const char* option, const char* fallback) {
    for (int i = 2; i + 1 < __argc; ++i)
        if (std::strcmp(__argv[i], option) == 0) return __argv[i + 1];
    return fallback;
}
inline int IntOption(const char* option, int fallback) {
    const char* text = Option(option, nullptr);
    return text ? std::atoi(text) : fallback;
}

// The log beside the executable, for a start with no log named.
inline std::string OwnLogPath() {
    char path[MAX_PATH];
    DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string log(path, length < MAX_PATH ? length : 0);
    const std::string::size_type dot = log.find_last_of('.');
    if (dot == std::string::npos || dot < log.find_last_of('\\')) return "";
    return log.substr(0, dot) + ".log";
}

// Writes the text over the current folder that the process's own
// parameters keep (RTL_USER_PROCESS_PARAMETERS.CurrentDirectory.DosPath,
// reached through the PEB), as a program may rewrite its parameters after
// it starts. False where the text does not fit the buffer.
inline bool OverwriteOwnFolder(const wchar_t* text) {
    struct TUnicodeString {
        USHORT Length, MaximumLength;
        wchar_t* Buffer;
    };
    // PROCESS_BASIC_INFORMATION of our own bitness: the PEB is its second
    // field.
    using TQuery = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, ULONG*);
    auto query = reinterpret_cast<TQuery>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    ULONG_PTR basic[6] = {};
    ULONG returned = 0;
    if (!query || query(::GetCurrentProcess(), 0, basic, sizeof basic, &returned) != 0) return false;
    const bool is64 = sizeof(void*) == 8;
    auto* peb = reinterpret_cast<unsigned char*>(basic[1]);
    auto* parameters = *reinterpret_cast<unsigned char**>(peb + (is64 ? 0x20 : 0x10));
    auto* folder = reinterpret_cast<TUnicodeString*>(parameters + (is64 ? 0x38 : 0x24));
    const size_t length = std::wcslen(text);
    if ((length + 1) * sizeof(wchar_t) > folder->MaximumLength) return false;
    std::memcpy(folder->Buffer, text, (length + 1) * sizeof(wchar_t));
    folder->Length = static_cast<USHORT>(length * sizeof(wchar_t));
    return true;
}

// Reads the log path and writes the start line; with --log-start, or
// started bare, also how it was started: "command LINE" (GetCommandLineA)
// and "folder CWD". With --relative-folder it then writes "relative\folder\"
// over the current folder its parameters keep, and logs "folder rewritten".
inline void Start() {
    const bool bare = __argc <= 1;
    LogPath() = bare ? OwnLogPath() : __argv[1];
    Log("start %lu", ::GetCurrentProcessId());
    if (bare || HasOption("--log-start")) {
        Log("command %s", ::GetCommandLineA());
        char folder[MAX_PATH] = "";
        ::GetCurrentDirectoryA(MAX_PATH, folder);
        Log("folder %s", folder);
    }
    if (HasOption("--relative-folder"))
        Log(OverwriteOwnFolder(L"relative\\folder\\") ? "folder rewritten" : "folder kept");
}

inline void RegisterClass(const char* className, WNDPROC proc) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    ::RegisterClassA(&wc);
}

// Creates a top-level window, starts its timer and logs it.
inline HWND CreateTarget(const char* className, const char* title, bool visible, bool enabled,
                         int x = 100, int y = 100) {
    HWND w = ::CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, x, y, 240, 120, nullptr,
                               nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ::SetTimer(w, 1, 250, nullptr);
    if (!enabled) ::EnableWindow(w, FALSE);
    if (visible) ::ShowWindow(w, SW_SHOWNOACTIVATE);
    Log("window %s %s %s %s", Key(w).c_str(), className, visible ? "visible" : "hidden",
        enabled ? "enabled" : "disabled");
    return w;
}

inline int RunMessageLoop() {
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    Log("exit");
    return 0;
}

// A window procedure that logs, and closes on WM_CLOSE as DefWindowProc
// does; the program ends when its last window is destroyed.
inline LRESULT CALLBACK PoliteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LogMessage(window, message);
    static int alive = 0;
    if (message == WM_CREATE) ++alive;
    if (message == WM_DESTROY && --alive == 0) ::PostQuitMessage(0);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// A window procedure that logs and ignores close requests: such a window
// ends only when its program is forced to.
inline LRESULT CALLBACK StubbornProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LogMessage(window, message);
    if (message == WM_CLOSE) return 0;
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// Starts the helper of that file name from this program's own folder, with
// the same log file, and logs "spawned PID"; its process handle, or null
// (logging "spawn failed ERROR").
inline HANDLE StartSibling(const char* exeName) {
    char path[MAX_PATH];
    DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    folder.erase(folder.find_last_of('\\') + 1);
    std::string command = "\"" + folder + exeName + "\" \"" + LogPath() + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        Log("spawn failed %lu", ::GetLastError());
        return nullptr;
    }
    Log("spawned %lu", info.dwProcessId);
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

} // namespace helper
