/* The library of hangexit.exe: its detach, which the system runs while the
   process exits by ExitProcess, waits 20 s. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_DETACH) Sleep(20000);
    return TRUE;
}
