// A target whose exit hangs in its own shutdown: it loads hangdll.dll
// ("--dll PATH"), whose detach waits 20 s, so a forced exit by ExitProcess
// takes that long to end the process; TerminateProcess, which runs no
// detach, ends it at once. Its one window ignores close requests. Logs
// "loaded" or "load failed ERROR".
#include "helper.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    if (::LoadLibraryA(helper::Option("--dll", "hangdll.dll")))
        helper::Log("loaded");
    else
        helper::Log("load failed %lu", ::GetLastError());
    helper::RegisterClass("VantrelHangExit", helper::StubbornProc);
    helper::CreateTarget("VantrelHangExit", "Hanging exit target", true, true);
    return helper::RunMessageLoop();
}
