// A target whose window thread stops reading messages half a second after
// start, as a hung program does: it sleeps for good inside a timer
// handler and logs "hung" first. Wine treats the window as hung only after
// about 5 s without reading, so a test waits that long before it expects a
// close request to return at once. Only a forced exit ends it.
#include "helper.h"

static const UINT_PTR cHangTimer = 2;

static LRESULT CALLBACK HungProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    helper::LogMessage(window, message);
    if (message == WM_TIMER && wParam == cHangTimer) {
        helper::Log("hung");
        ::Sleep(INFINITE);
    }
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelHung", HungProc);
    HWND window = helper::CreateTarget("VantrelHung", "Hung target", true, true);
    ::SetTimer(window, cHangTimer, helper::IntOption("--after", 500), nullptr);
    return helper::RunMessageLoop();
}
