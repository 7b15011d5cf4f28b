// Runs a program as a deployment system's service runs one: in a window
// station of its own that is not interactive (no WSF_VISIBLE), on its
// desktop "Default", named through STARTUPINFO.lpDesktop. Its standard
// handles are this helper's own, and its exit code is the helper's.
//
//   station.exe [--hide-exe] PROGRAM [ARGUMENTS...]
//
// --hide-exe: the program's executable is renamed once the program has
// been created, and named back when it ends, so that the program cannot
// start another copy of itself. Ends the program after five minutes.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

const DWORD cLongest = 300000;

std::wstring Quote(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') quoted += L'\\';
        quoted += c;
    }
    return quoted + L"\"";
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int first = 1;
    const bool hideExe = __argc > 1 && std::wstring(__wargv[1]) == L"--hide-exe";
    if (hideExe) ++first;
    if (first >= __argc) return 2;
    const std::wstring program = __wargv[first];
    std::wstring line;
    for (int i = first; i < __argc; ++i)
        line += (line.empty() ? L"" : L" ") + Quote(__wargv[i]);

    const std::wstring name = L"VantrelService-" + std::to_wstring(::GetCurrentProcessId());
    HWINSTA own = ::GetProcessWindowStation();
    HWINSTA station = ::CreateWindowStationW(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
    if (!station || !::SetProcessWindowStation(station)) return 3;
    HDESK desktop = ::CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ::SetProcessWindowStation(own);
    if (!desktop) return 3;

    std::wstring desktopName = name + L"\\Default";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = &desktopName[0];
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                          hideExe ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &info))
        return 4;
    const std::wstring away = program + L".away";
    if (hideExe && !::MoveFileW(program.c_str(), away.c_str())) {
        ::TerminateProcess(info.hProcess, 5);
        return 5;
    }
    if (hideExe) ::ResumeThread(info.hThread);
    DWORD code = 1;
    // Waits as a program that reads its messages, so that whoever started
    // it with WaitForInputIdle goes on watching while the program runs.
    const DWORD start = ::GetTickCount();
    DWORD waited = WAIT_TIMEOUT;
    for (DWORD spent = 0; spent < cLongest; spent = ::GetTickCount() - start) {
        waited =
            ::MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, cLongest - spent, QS_ALLINPUT);
        if (waited != WAIT_OBJECT_0 + 1) break;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
    }
    if (waited != WAIT_OBJECT_0) {
        ::TerminateProcess(info.hProcess, 1);
        ::WaitForSingleObject(info.hProcess, 5000);
    }
    ::GetExitCodeProcess(info.hProcess, &code);
    if (hideExe) ::MoveFileW(away.c_str(), program.c_str());
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return static_cast<int>(code);
}
