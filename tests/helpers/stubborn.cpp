// A target whose one visible window ignores close requests: it ends only
// when it is forced to.
#include "helper.h"

static LRESULT CALLBACK StubbornProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    helper::LogMessage(window, message);
    if (message == WM_CLOSE) return 0;
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelStubborn", StubbornProc);
    helper::CreateTarget("VantrelStubborn", "Stubborn target", true, true);
    return helper::RunMessageLoop();
}
