// A target that holds unsaved work: a close request leads to its question,
// "Save changes to the document?" (Yes, No, Cancel). Yes and No close it,
// Cancel keeps it. Logs "asked" when the question opens and "answered N"
// (the button's id) when it closes. How it asks:
//     (default)       from inside the WM_CLOSE handler, owned by the window
//     --posted        after the handler has returned, from a posted message
//     --after MS      after the handler has returned, from a timer MS later
//     --unowned       from inside the handler, owned by no window
//     --hidden-owner  from inside the handler, owned by the program's hidden
//                     main window
// The late ones answer the close request at once, as toolkits with a queue
// of their own do, and own their question by the window, which it disables;
// --posted with --unowned shows it from the queue owned by no window, so
// that nothing is disabled.
#include "helper.h"

namespace {

const UINT cAskNow = WM_APP + 1;
const UINT_PTR cAskTimer = 2;
HWND gHiddenMain = nullptr;

void Ask(HWND window, HWND owner) {
    helper::Log("asked");
    int answer = ::MessageBoxA(owner, "Save changes to the document?", "Asks target",
                               MB_YESNOCANCEL | MB_ICONQUESTION);
    helper::Log("answered %d", answer);
    if (answer != IDCANCEL) ::DestroyWindow(window);
}

LRESULT CALLBACK AsksProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    helper::LogMessage(window, message);
    switch (message) {
    case WM_CLOSE:
        if (helper::HasOption("--posted"))
            ::PostMessageA(window, cAskNow, 0, 0);
        else if (int after = helper::IntOption("--after", -1); after >= 0)
            ::SetTimer(window, cAskTimer, static_cast<UINT>(after), nullptr);
        else if (helper::HasOption("--unowned"))
            Ask(window, nullptr);
        else
            Ask(window, gHiddenMain ? gHiddenMain : window);
        return 0;
    case cAskNow:
        Ask(window, helper::HasOption("--unowned") ? nullptr : window);
        return 0;
    case WM_TIMER:
        if (wParam != cAskTimer) break;
        ::KillTimer(window, cAskTimer);
        Ask(window, window);
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelAsks", AsksProc);
    if (helper::HasOption("--hidden-owner")) {
        helper::RegisterClass("VantrelAsksMain", ::DefWindowProcA);
        gHiddenMain = helper::CreateTarget("VantrelAsksMain", "Asks main", false, true);
    }
    helper::CreateTarget("VantrelAsks", "Asks target", true, true);
    return helper::RunMessageLoop();
}
