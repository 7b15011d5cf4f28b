// A target with two visible windows that go together: a close request to
// either destroys both and ends the program, so the second window is gone
// by the time a closer that listed it earlier reaches it.
#include "helper.h"

static HWND gWindows[2];

static LRESULT CALLBACK PairProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    helper::LogMessage(window, message);
    if (message == WM_CLOSE) {
        for (HWND w : gWindows)
            if (::IsWindow(w)) ::DestroyWindow(w);
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelPair", PairProc);
    gWindows[0] = helper::CreateTarget("VantrelPair", "Pair window 1", true, true, 100, 100);
    gWindows[1] = helper::CreateTarget("VantrelPair", "Pair window 2", true, true, 150, 150);
    return helper::RunMessageLoop();
}
