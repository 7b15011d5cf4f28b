// A target with one visible top-level window that closes when asked.
#include "helper.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelVisible", helper::PoliteProc);
    helper::CreateTarget("VantrelVisible", "Visible target", true, true);
    return helper::RunMessageLoop();
}
