// A target with one visible top-level window that closes when asked; with
// "--helper NAME.exe" it first starts that helper from its own folder, as a
// program of several processes starts its own.
#include "helper.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    if (const char* name = helper::Option("--helper", nullptr))
        if (HANDLE child = helper::StartSibling(name)) ::CloseHandle(child);
    helper::RegisterClass("VantrelVisible", helper::PoliteProc);
    helper::CreateTarget("VantrelVisible", "Visible target", true, true);
    return helper::RunMessageLoop();
}
