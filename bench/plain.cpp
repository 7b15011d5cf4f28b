// The plain program the start and the memory of Vantrel are held against:
// one window with a report-view list view of three columns, filled with N
// rows and shown.
//     plain.exe N
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

static LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    int rows = std::atoi(commandLine);
    ::InitCommonControls();
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "PlainList";
    ::RegisterClassA(&wc);
    HWND main = ::CreateWindowExA(0, "PlainList", "Plain list", WS_OVERLAPPEDWINDOW, 10, 10, 600,
                                  400, nullptr, nullptr, instance, nullptr);
    HWND list = ::CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                                  WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0,
                                  592, 300, main, nullptr, instance, nullptr);
    const char* titles[] = {"Status", "Name", "Description"};
    for (int c = 0; c < 3; ++c) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = c == 2 ? 300 : 120;
        column.pszText = const_cast<char*>(titles[c]);
        ::SendMessageA(list, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&column));
    }
    // Filled before it is shown, so that the list is painted once, with
    // every row, as a careful program would.
    for (int r = 0; r < rows; ++r) {
        char text[64];
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = r;
        item.pszText = text;
        std::snprintf(text, sizeof text, "Visible");
        int row = static_cast<int>(::SendMessageA(list, LVM_INSERTITEMA, 0,
                                                  reinterpret_cast<LPARAM>(&item)));
        item.iItem = row;
        for (int c = 1; c < 3; ++c) {
            item.iSubItem = c;
            std::snprintf(text, sizeof text, c == 1 ? "Target%d" : "Plain program row %d", r);
            ::SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
        }
    }
    ::ShowWindow(main, SW_SHOW);
    ::UpdateWindow(main);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return 0;
}
