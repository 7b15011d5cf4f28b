// A target whose top-level windows are all hidden.
#include "helper.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelHidden", helper::PoliteProc);
    helper::CreateTarget("VantrelHidden", "Hidden target 1", false, true);
    helper::CreateTarget("VantrelHidden", "Hidden target 2", false, true);
    return helper::RunMessageLoop();
}
