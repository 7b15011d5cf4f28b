// A target whose one visible window ignores close requests: it ends only
// when it is forced to.
#include "helper.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelStubborn", helper::StubbornProc);
    helper::CreateTarget("VantrelStubborn", "Stubborn target", true, true);
    return helper::RunMessageLoop();
}
