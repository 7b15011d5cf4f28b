// A target whose one window is hidden, as a program of the notification
// area's is, and that hears when the session ends. How it answers:
//     (default)    agrees; on WM_ENDSESSION logs "saved" and quits
//     --refuse     answers WM_QUERYENDSESSION with FALSE, as a program with
//                  work to finish does
//     --ask        asks "Save changes to the document?" from inside
//                  WM_QUERYENDSESSION, owned by no window; agrees after Yes
//                  or No, refuses after Cancel (logs "asked", "answered N")
//     --quit-only  agrees; on WM_ENDSESSION posts itself WM_QUIT and logs
//                  "quit" when its message loop ends, but its process never
//                  ends
// Each of the two messages is logged as "told MESSAGE WPARAM LPARAM", the
// lParam in eight hexadecimal digits, after the usual "HEXKEY MESSAGE"
// line; a thread started in it after the first (the remote exit thread of
// a forced exit) as "thread".
#include "helper.h"

static void NTAPI OnThread(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) helper::Log("thread");
}
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK gOnThread = OnThread;

static LRESULT CALLBACK SessionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    helper::LogMessage(window, message);
    switch (message) {
    case WM_QUERYENDSESSION:
        helper::Log("told WM_QUERYENDSESSION %lu %08lX", static_cast<unsigned long>(wParam),
                    static_cast<unsigned long>(lParam));
        if (helper::HasOption("--refuse")) return FALSE;
        if (helper::HasOption("--ask")) {
            helper::Log("asked");
            const int answer = ::MessageBoxA(nullptr, "Save changes to the document?",
                                             "Session target", MB_YESNOCANCEL | MB_ICONQUESTION);
            helper::Log("answered %d", answer);
            return answer != IDCANCEL;
        }
        return TRUE;
    case WM_ENDSESSION:
        helper::Log("told WM_ENDSESSION %lu %08lX", static_cast<unsigned long>(wParam),
                    static_cast<unsigned long>(lParam));
        if (!wParam) return 0;
        if (helper::HasOption("--quit-only")) {
            ::PostQuitMessage(0);
            return 0;
        }
        helper::Log("saved");
        ::DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelSession", SessionProc);
    helper::CreateTarget("VantrelSession", "Session target", false, true);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    if (helper::HasOption("--quit-only")) {
        helper::Log("quit");
        for (;;) ::Sleep(INFINITE);
    }
    helper::Log("exit");
    return 0;
}
