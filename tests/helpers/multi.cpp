// A target with several top-level windows: visible, hidden and disabled.
#include "helper.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelMulti", helper::PoliteProc);
    helper::CreateTarget("VantrelMulti", "Multi visible", true, true, 100, 100);
    helper::CreateTarget("VantrelMulti", "Multi hidden", false, true, 150, 150);
    helper::CreateTarget("VantrelMulti", "Multi disabled", true, false, 200, 200);
    return helper::RunMessageLoop();
}
