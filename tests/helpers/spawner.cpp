// A target that starts another target while it is being closed: on the
// first close request it starts visible.exe from its own folder ("--child
// NAME.exe" for another) with the same log file, logs "spawned PID", and
// then closes.
#include "helper.h"

static void SpawnChild() {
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
        return;
    }
    helper::Log("spawned %lu", info.dwProcessId);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
}

static LRESULT CALLBACK SpawnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    static bool spawned = false;
    if (message == WM_CLOSE && !spawned) {
        helper::LogMessage(window, message);
        spawned = true;
        SpawnChild();
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
    return helper::PoliteProc(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelSpawner", SpawnerProc);
    helper::CreateTarget("VantrelSpawner", "Spawner target", true, true);
    return helper::RunMessageLoop();
}
