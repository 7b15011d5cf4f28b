// A target that starts another target while it is being closed: on the
// first close request it starts visible.exe from its own folder ("--child
// NAME.exe" for another) with the same log file, logs "spawned PID", and
// then closes.
#include "helper.h"

static void SpawnChild() {
    if (HANDLE child = helper::StartSibling(helper::Option("--child", "visible.exe")))
        ::CloseHandle(child);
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
