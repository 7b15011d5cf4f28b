// A program with no window of its own that keeps a windowed program
// running, as an updater or a tray agent does: it starts visible.exe from
// its own folder ("--child NAME.exe" for another) with the same log file,
// and starts it again at once each time it ends, logging "spawned PID".
// It stops after a minute, or after ten starts, leaving the last child.
#include "helper.h"

static const DWORD cLifetime = 60000;
static const int cMaxStarts = 10;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    const DWORD start = ::GetTickCount();
    for (int starts = 0; starts < cMaxStarts; ++starts) {
        HANDLE child = helper::StartSibling(helper::Option("--child", "visible.exe"));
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
