// A program named explorer.exe with two folder windows, of the classes
// "CabinetWClass" and "ExploreWClass", and one window of another class. It
// logs the messages it gets, in order, and leaves them to DefWindowProc, so
// a close request destroys that window for real. Like Explorer it never
// ends by itself: the test that starts it ends it.
#include "helper.h"

static LRESULT CALLBACK ShellProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    helper::LogMessage(window, message);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("CabinetWClass", ShellProc);
    helper::RegisterClass("ExploreWClass", ShellProc);
    helper::RegisterClass("VantrelShellOther", ShellProc);
    helper::CreateTarget("CabinetWClass", "C:\\", true, true, 100, 100);
    helper::CreateTarget("ExploreWClass", "Exploring - C:\\", true, true, 150, 150);
    helper::CreateTarget("VantrelShellOther", "Other shell window", true, true, 200, 200);
    return helper::RunMessageLoop();
}
