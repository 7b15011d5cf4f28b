// A target that takes a few seconds to end after a close request, as a
// program that saves its work first does: "--delay MS" (3000 unless
// given). Its window stays until it ends, so it is still listed a moment
// later; with "--windowless" the window goes at once and the process runs
// on without one for the delay. Logs "closing" when it starts to end.
#include "helper.h"

static const UINT_PTR cExitTimer = 2;
static bool gClosing = false;

static void CALLBACK QuitLater(HWND, UINT, UINT_PTR, DWORD) {
    ::PostQuitMessage(0);
}

static LRESULT CALLBACK SlowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    helper::LogMessage(window, message);
    switch (message) {
    case WM_CLOSE:
        if (gClosing) return 0;
        gClosing = true;
        helper::Log("closing");
        if (helper::HasOption("--windowless")) {
            ::SetTimer(nullptr, 0, helper::IntOption("--delay", 3000), QuitLater);
            ::DestroyWindow(window);
        } else {
            ::SetTimer(window, cExitTimer, helper::IntOption("--delay", 3000), nullptr);
        }
        return 0;
    case WM_TIMER:
        if (wParam == cExitTimer) ::DestroyWindow(window);
        break;
    case WM_DESTROY:
        if (!helper::HasOption("--windowless")) ::PostQuitMessage(0);
        break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelSlowExit", SlowProc);
    helper::CreateTarget("VantrelSlowExit", "Slow exit target", true, true);
    return helper::RunMessageLoop();
}
