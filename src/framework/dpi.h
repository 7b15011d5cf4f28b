// Display scaling: the layout is given in pixels at 96 DPI, and every pixel
// count is scaled to the DPI of the window's monitor where the system knows
// it (Windows 8.1 and later), else to the system's DPI.
#pragma once

#include <windows.h>

// The DPI the layout's numbers are given at.
const int cDesignDpi = 96;

// WM_DPICHANGED (Windows 8.1): wParam's low word is the new DPI, lParam the
// window rectangle the system suggests at it.
const UINT cWmDpiChanged = 0x02E0;

// A pixel count of the 96-DPI layout at the DPI, rounded to the nearest
// pixel (halves away from zero), so that 96 DPI gives the count unchanged.
int ScaleToDpi(int value, int dpi);
// A pixel count at one DPI at another, rounded the same way.
int ScaleBetween(int value, int fromDpi, int toDpi);

// The DPI every window gets where the system has no DPI per monitor.
int SystemDpi();
// The DPI of the window: that of its monitor where the system scales per
// monitor, else the system's.
int WindowDpi(HWND window);
// The DPI of the monitor that holds most of the screen rectangle (the
// nearest one where none does), else the system's.
int RectDpi(const RECT& rect);

// The work area of the primary monitor: the screen less the taskbar.
RECT PrimaryWorkArea();
// The monitor that holds most of the screen rectangle (the nearest one
// where none does), as a window placed there meets it: its work area and
// DPI. Where the system has no monitor calls (95, NT 4), the primary
// monitor's work area and the system's DPI.
struct TMonitorPlace {
    RECT WorkArea;
    int Dpi;
};
TMonitorPlace MonitorNear(const RECT& rect);

// Asks the system to scale the window's caption, menus and scroll bars with
// its monitor's DPI, where it can (Windows 10 1607, per-monitor windows);
// call it while the window handles WM_NCCREATE.
void EnableNonClientScaling(HWND window);
