// A stand-in for the desktop shell: a window that it makes the system's
// shell window (SetShellWindow), as Explorer's desktop is, and logs "shell
// PID" or "shell failed ERROR". Programs started as the signed-in user are
// started as its children. It never ends by itself.
#include "helper.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelDeskShell", ::DefWindowProcA);
    HWND desk = helper::CreateTarget("VantrelDeskShell", "Desktop stand-in", false, true);
    using TSetShellWindow = BOOL(WINAPI*)(HWND);
    auto set = reinterpret_cast<TSetShellWindow>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("user32.dll"), "SetShellWindow")));
    if (set && set(desk))
        helper::Log("shell %lu", ::GetCurrentProcessId());
    else
        helper::Log("shell failed %lu", ::GetLastError());
    return helper::RunMessageLoop();
}
