// A target that owns no window at all: it only waits in a message loop,
// until it is ended or a minute has passed.
#include "helper.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    // A thread timer: its WM_TIMER comes to the loop with no window.
    ::SetTimer(nullptr, 0, 60000, nullptr);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0)
        if (msg.message == WM_TIMER) break;
    helper::Log("exit");
    return 0;
}
