// A target that holds unsaved work: a close request opens its question,
// "Save changes to the document?" (Yes, No, Cancel), from inside the
// WM_CLOSE handler, as an editor does. Yes and No close it, Cancel keeps
// it. Logs "asked" when the question opens and "answered N" (the button's
// id) when it closes.
#include "helper.h"

static LRESULT CALLBACK AsksProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    helper::LogMessage(window, message);
    switch (message) {
    case WM_CLOSE: {
        helper::Log("asked");
        int answer = ::MessageBoxA(window, "Save changes to the document?", "Asks target",
                                   MB_YESNOCANCEL | MB_ICONQUESTION);
        helper::Log("answered %d", answer);
        if (answer != IDCANCEL) ::DestroyWindow(window);
        return 0;
    }
    case WM_DESTROY:
        ::PostQuitMessage(0);
        break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelAsks", AsksProc);
    helper::CreateTarget("VantrelAsks", "Asks target", true, true);
    return helper::RunMessageLoop();
}
