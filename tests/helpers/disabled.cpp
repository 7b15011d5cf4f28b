// A target with a visible but disabled window beside a visible, enabled
// one. The enabled window closes when asked; the disabled one keeps the
// program running, so only a forced exit ends it.
#include "helper.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelDisabled", helper::PoliteProc);
    helper::CreateTarget("VantrelDisabled", "Enabled window", true, true, 100, 100);
    helper::CreateTarget("VantrelDisabled", "Disabled window", true, false, 200, 200);
    return helper::RunMessageLoop();
}
