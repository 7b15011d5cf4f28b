// A target whose one visible window ignores close requests: it ends only
// when it is forced to; with "--polite" it closes when asked. With
// "--hold-threads MS" each new thread, the
// remote exit thread among them, is held that long before it runs, so a
// forced exit by that thread takes as long.
#include "helper.h"

// Every thread that starts after the first passes here (a TLS callback
// runs for each new thread before its start address): the remote exit
// thread of a forced exit shows in the log as "thread".
static void NTAPI OnThread(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH) return;
    helper::Log("thread");
    if (int hold = helper::IntOption("--hold-threads", 0)) ::Sleep(hold);
}
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK gOnThread = OnThread;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelStubborn", helper::HasOption("--polite") ? helper::PoliteProc
                                                                            : helper::StubbornProc);
    helper::CreateTarget("VantrelStubborn", "Stubborn target", true, true);
    return helper::RunMessageLoop();
}
