// A program with no window of its own that keeps a windowed program
// running, as an updater or a tray agent does: it starts visible.exe from
// its own folder ("--child NAME.exe" for another) with the same log file,
// and starts it again at once each time it ends, logging "spawned PID".
// It stops after a minute, or after ten starts, leaving the last child.
#include "helper.h"

static const DWORD cLifetime = 60000;
static const int cMaxStarts = 10;

static HANDLE StartChild() {
    char path[MAX_PATH];
    DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    folder.erase(folder.find_last_of('\\') + 1);
    std::string command = "\"" + folder + helper::Option("--child", "visible.exe") + "\" \"" +
                          helper::LogPath() + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        helper::Log("spawn failed %lu", ::GetLastError());
        return nullptr;
    }
    helper::Log("spawned %lu", info.dwProcessId);
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    const DWORD start = ::GetTickCount();
    for (int starts = 0; starts < cMaxStarts; ++starts) {
        HANDLE child = StartChild();
        if (!child) break;
        DWORD spent = ::GetTickCount() - start;
        DWORD left = spent < cLifetime ? cLifetime - spent : 0;
        DWORD waited = ::WaitForSingleObject(child, left);
        ::CloseHandle(child);
        if (waited != WAIT_OBJECT_0) break;
    }
    helper::Log("exit");
    return 0;
}
